// Where the engine is installed, whether the installation is whole, whether it answers, and `setup_status`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/core_config.h"
#include "core/common/json.h"

namespace zumli {

enum class EngineState { ok, missing, broken };

std::string_view engine_state_name(EngineState state);

// Inside the install folder.
inline constexpr std::string_view kEngineExecutable = "bin/ollama";
inline constexpr std::string_view kInferenceServer = "lib/ollama/llama-server";
// The program name searched along PATH for an engine installed elsewhere.
inline constexpr std::string_view kEngineProgram = "ollama";

// `<data folder>/ollama`; nothing when there is no data folder.
std::optional<std::filesystem::path> engine_dir(const CoreConfig& config);

// "ok" when there is no install folder to look at, or the executable and its inference server are both there;
// "broken" when only the executable is; otherwise "ok" if `ollama` is found along PATH, else "missing".
EngineState engine_state_of(const std::optional<std::filesystem::path>& install_dir);
EngineState engine_state(const CoreConfig& config);

// GET <base>/api/tags within 3 seconds; the parsed body whatever the status, or nothing.
std::optional<json> probe_engine_at(const std::string& base_url);
std::optional<json> probe_engine(const CoreConfig& config);

// True when an entry of `tags.models` is named exactly `model`, or `model` followed by ":latest".
bool model_listed(const json& tags, std::string_view model);

// {"engine", "ollama_up", "model_ready", "remote", "address"}, in that order: `remote` when the engine is
// another machine's (nothing to install or start here), `address` its base URL for messages.
ordered_json setup_status(const CoreConfig& config, const std::string& model);

}  // namespace zumli
