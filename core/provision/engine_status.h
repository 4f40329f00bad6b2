// Where the engine is installed, whether the installation is whole, whether it answers, and `setup_status`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.h"

namespace zumli {

enum class EngineState { ok, missing, broken };

std::string_view engine_state_name(EngineState state);

// Inside the install folder.
inline constexpr std::string_view kEngineExecutable = "bin/ollama";
inline constexpr std::string_view kInferenceServer = "lib/ollama/llama-server";
// The program name searched along PATH for an engine installed elsewhere.
inline constexpr std::string_view kEngineProgram = "ollama";

// `<data home>/zumli-ai/ollama`, where the data home is XDG_DATA_HOME, else HOME/.local/share (unset, empty
// or relative values count as absent). Nothing when neither gives a folder.
std::optional<std::filesystem::path> engine_dir_for(const char* xdg_data_home, const char* home);
std::optional<std::filesystem::path> engine_dir();

// "ok" when there is no install folder to look at, or the executable and its inference server are both there;
// "broken" when only the executable is; otherwise "ok" if `ollama` is found along PATH, else "missing".
EngineState engine_state_of(const std::optional<std::filesystem::path>& install_dir);
EngineState engine_state();

// GET <base>/api/tags within 3 seconds; the parsed body whatever the status, or nothing.
std::optional<json> probe_engine_at(const std::string& base_url);
std::optional<json> probe_engine();

// True when an entry of `tags.models` is named exactly `model`, or `model` followed by ":latest".
bool model_listed(const json& tags, std::string_view model);

// {"engine", "ollama_up", "model_ready"}, in that order.
ordered_json setup_status(const std::string& model);

}  // namespace zumli
