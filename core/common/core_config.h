// The settings every subsystem reads, built once by each executable and handed down: nothing below the
// executables reads the environment for them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/engine_selection.h"
#include "core/common/secret_store_config.h"
#include "core/common/stall_limits.h"

namespace zumli {

class EngineChoice;   // core/settings/engine_choice.h
class SettingsGuard;  // core/settings/settings_guard.h

// Where the releases of the engine are downloaded from when nothing else is said: the vendor's address that
// always serves the latest release.
inline constexpr std::string_view kDefaultDownloadBase =
    "https://github.com/ollama/ollama/releases/latest/download";

struct CoreConfig {
    // Where the engine listens, in the engine's own convention ("host", "host:port" or
    // "scheme://host:port"); empty: port 11434 on the loopback interface.
    std::string engine_host;
    // The engine address came from the environment (OLLAMA_HOST), which wins over the settings file.
    bool engine_host_from_environment = false;
    // The engine's protocol and, for an OpenAI-compatible server, its base address (from the settings file).
    EngineKind engine_kind = EngineKind::ollama;
    std::string openai_server;
    // The engine in use while the app runs, shared by every copy of these settings: starts from the two
    // members above and is replaced when the user saves other settings. Nothing: those two members hold.
    std::shared_ptr<EngineChoice> engine_choice;
    // The user's settings file; nothing when the user has no home folder to keep it in.
    std::optional<std::filesystem::path> settings_file;
    // Tells the app's own settings file from one changed by another program; nothing: every file is taken.
    std::shared_ptr<SettingsGuard> settings_guard;
    // A French sentence for the user when the settings file could not be used at start; empty otherwise.
    std::string settings_notice;
    // Where the engine of this machine keeps its models.
    std::optional<std::filesystem::path> models_folder;
    // Hosts taken for another machine even on a loopback address (tests show a distant engine with them).
    std::vector<std::string> hosts_counted_as_remote;
    // The app's own data folder (`<data home>/zumli-ai`); nothing when the user has no home folder to use.
    std::optional<std::filesystem::path> data_folder;
    // Base address of the engine's release files, without a trailing slash.
    std::string download_base = std::string(kDefaultDownloadBase);
    // Where downloads are written before they are checked.
    std::filesystem::path temporary_folder = "/tmp";
    // How long the engine's answers may go without progress: chat and tool chat, then a model download
    // through the engine and the engine's own download. Tests shorten them.
    StallLimits chat_limits = kChatStallLimits;
    StallLimits download_limits = kDownloadStallLimits;
    // The model's commands may write only in the work folder and their own temporary folder (Landlock, where
    // the kernel offers it). False runs them unconfined, as on a kernel without Landlock: the page then asks
    // before every command.
    bool confine_commands = true;
    // Commands get their own namespaces (bubblewrap) where that works here; false keeps them to the layers
    // below (tests show a system that refuses user namespaces with it).
    bool command_namespaces = true;
    // Above 0: no Landlock ABI above this one is used (tests show an older kernel with it).
    int landlock_abi_cap = 0;
    // bubblewrap, and the helper that applies a command's limits and Landlock ruleset inside its namespaces;
    // empty when not found (commands then run under the layers that remain).
    std::string bubblewrap;
    std::string command_guest;
    // pasta (passt's user-mode networking), which gives a guest allowed the web its network; empty when not
    // found (guests then have no network). systemd-run, which puts a guest in a scope of the user's service
    // manager under one memory cap; empty when not found (guests then get resource limits per process).
    std::string pasta;
    std::string systemd_run;
    // The user's home folder, hidden from commands but for a few tool folders.
    std::string home;
    // The desktop's secret store: which session bus, and how long a call may wait for the service.
    SecretStoreConfig secrets;
};

}  // namespace zumli
