// Builds the core's settings from the process's environment; used by the executables only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/core_config.h"

namespace zumli {

// The variables read: OLLAMA_HOST (engine address), XDG_DATA_HOME then HOME (data folder: unset, empty or
// relative values count as absent), ZUMLI_DOWNLOAD_BASE (when set and not empty, replaces the release
// address; trailing slashes ignored; tests point it at a local server), TMPDIR (temporary folder),
// XDG_CONFIG_HOME then HOME (settings file, whose engine address applies when OLLAMA_HOST is unset or empty),
// OLLAMA_MODELS then HOME (the engine's models folder), ZUMLI_TEST_REMOTE_HOSTS (hosts separated by commas
// that count as another machine; tests only), ZUMLI_STALL_LIMIT_MS (when a whole number of milliseconds from
// 1 to one day, replaces every limit on an engine or download going without progress; tests shorten them),
// ZUMLI_COMMAND_SANDBOX (see apply_command_sandbox), PATH (bubblewrap), HOME (hidden from commands).
CoreConfig core_config_from_environment();

inline constexpr std::string_view kCommandGuestName = "zumli-command-guest";

// Reads a ZUMLI_COMMAND_SANDBOX value, words separated by commas: "off" runs the model's commands
// unconfined (each then needing the user's approval); for tests, "landlock" leaves out the namespaces (as
// on a system that refuses them) and "abi=N" uses no Landlock ABI above N (as on an older kernel).
void apply_command_sandbox(CoreConfig& config, const char* value);

// The command guest helper beside an executable in `folder`, or in `folder`/../lib/zumli-ai as installed;
// empty when neither is there.
std::string command_guest_beside(const std::filesystem::path& folder);

// The models folder of this machine's engine: `ollama_models` when absolute, else `home`/.ollama/models.
std::optional<std::filesystem::path> models_folder_for(const char* ollama_models, const char* home);

// Fills the engine address from the environment's value when it is not empty, else from the settings file,
// and notes which one won and whether the file had to be set aside.
void apply_engine_settings(CoreConfig& config, const char* ollama_host);

// `<data home>/zumli-ai`, where the data home is `xdg_data_home`, else `home`/.local/share; unset, empty or
// relative values count as absent. Nothing when neither gives a folder.
std::optional<std::filesystem::path> data_folder_for(const char* xdg_data_home, const char* home);

// The limit for a ZUMLI_STALL_LIMIT_MS value; nothing when null or not a whole number from 1 to 86,400,000.
std::optional<std::chrono::milliseconds> stall_limit_for(const char* value);

// The release address for a ZUMLI_DOWNLOAD_BASE value (null or empty: the default), without trailing slashes.
std::string download_base_for(const char* value);

}  // namespace zumli
