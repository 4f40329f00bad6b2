// Where the engine is installed, whether the installation is whole, and whether it answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/core_config.h"
#include "core/common/json.h"
#include "core/settings/engine_address.h"

namespace zumli {

enum class EngineState { ok, missing, broken };

std::string_view engine_state_name(EngineState state);

// Inside the install folder.
inline constexpr std::string_view kEngineExecutable = "bin/ollama";
inline constexpr std::string_view kInferenceServer = "lib/ollama/llama-server";
// The program name searched along PATH for an engine installed elsewhere.
inline constexpr std::string_view kEngineProgram = "ollama";

// "ok" when there is no install folder to look at, or the executable and its inference server are both there;
// "broken" when only the executable is; otherwise "ok" if `ollama` is found along PATH, else "missing".
EngineState engine_state_of(const std::optional<std::filesystem::path>& install_dir);
EngineState engine_state(const CoreConfig& config);

// The engine in use's `/api/tags`, as probe_engine_at gives it.
std::optional<json> probe_engine(const CoreConfig& config);

}  // namespace zumli
