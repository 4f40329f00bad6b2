// Registers the workspace commands in the app's command table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/command/command_table.h"
#include "core/common/core_config.h"
#include "core/workspace/command_process.h"
#include "core/workspace/work_folder_guard.h"

namespace zumli {

// What the user chose for the model's commands, read anew for each command.
struct CommandPreferences {
    std::vector<std::string> readable;  // folders shown read-only to commands, besides the tools' own
    bool web = true;                    // commands may reach the web
};
using CommandPreferencesSource = std::function<CommandPreferences()>;

// The most processes a guest runs at once (its memory cap is guest_memory_cap's).
inline constexpr long long kCommandProcessLimit = 512;

// The confinement of the model's commands under `config` and the user's `preferences`.
CommandConfinement command_confinement(const CoreConfig& config, const CommandPreferences& preferences);

// The app's own folders under `config`, kept out of the model's reach.
AppFolders app_folders(const CoreConfig& config);

void register_workspace_commands(CommandTable& table, const CoreConfig& config,
                                 CommandPreferencesSource preferences = {});

}  // namespace zumli
