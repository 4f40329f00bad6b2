/*
 * Turns environment variables into a CoreConfig. Small helpers each read one variable's raw value,
 * which is null when unset, and core_config_from_environment calls them in turn. Folder values
 * count only when absolute, lists are split by split_hosts, and the settings file is loaded only
 * through apply_engine_settings, after the settings guard exists.
 */
#include "core/config/core_config_env.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/platform/posix/executable_search.h"
#include "core/platform/posix/private_files.h"
#include "core/settings/server_address.h"
#include "core/settings/settings_file.h"

namespace zumli {
namespace {

std::optional<std::filesystem::path> absolute_folder(const char* value) {
    if (value == nullptr || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Splits on commas and drops every space, not only those at the ends, as well as empty pieces: "
// a, b ,,c" gives a, b and c.
std::vector<std::string> split_hosts(const char* value) {
    std::vector<std::string> hosts;
    if (value == nullptr) return hosts;
    std::string current;
    for (const char* c = value;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!current.empty()) hosts.push_back(current);
            current.clear();
            if (*c == '\0') break;
        } else if (*c != ' ') {
            current += *c;
        }
    }
    return hosts;
}

// The folder of this process's executable; empty when the system cannot tell.
std::filesystem::path executable_folder() {
    std::error_code error;
    // Reads /proc/self/exe, the link to this process's executable; for /opt/z/bin/app the folder
    // is /opt/z/bin.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::optional<std::filesystem::path> data_folder_for(const char* xdg_data_home, const char* home) {
    auto data_home = absolute_folder(xdg_data_home);
    if (!data_home) {
        const auto home_folder = absolute_folder(home);
        if (!home_folder) return std::nullopt;
        data_home = *home_folder / ".local" / "share";
    }
    return *data_home / "zumli-ai";
}

std::string download_base_for(const char* value) {
    if (value == nullptr || *value == '\0') return std::string(kDefaultDownloadBase);
    std::string base = value;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::optional<std::filesystem::path> models_folder_for(const char* ollama_models, const char* home) {
    if (const auto folder = absolute_folder(ollama_models)) return folder;
    const auto home_folder = absolute_folder(home);
    if (!home_folder) return std::nullopt;
    return *home_folder / ".ollama" / "models";
}

void apply_engine_settings(CoreConfig& config, const char* ollama_host) {
    LoadedSettings loaded;
    // Without a settings file, a default-constructed LoadedSettings supplies both the settings and
    // the notice.
    if (config.settings_file) loaded = load_settings(*config.settings_file, config.settings_guard.get());
    config.settings_notice = std::move(loaded.notice);
    // OLLAMA_HOST names the local kind's address only: an OpenAI-compatible server chosen in the settings
    // still serves.
    const EngineKind kind = engine_kind_named(loaded.settings.engine_kind).value_or(EngineKind::ollama);
    // Any other kind leaves engine_kind and openai_server as they were.
    if (engine_kind_at_server(kind)) {
        config.engine_kind = kind;
        config.openai_server = openai_base_url(loaded.settings.openai_address);
    }
    if (ollama_host != nullptr && *ollama_host != '\0') {
        config.engine_host = ollama_host;
        config.engine_host_from_environment = true;
        // Returning here leaves the settings file's address unused whenever OLLAMA_HOST is set and
        // not empty.
        return;
    }
    config.engine_host = std::move(loaded.settings.engine_address);
}

std::optional<std::chrono::milliseconds> stall_limit_for(const char* value) {
    // The first-character check rejects input that strtoull would otherwise accept, such as
    // leading blanks, signs and zeros, so "0100" and " 5" give nothing.
    if (value == nullptr || *value < '1' || *value > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long long milliseconds = std::strtoull(value, &end, 10);
    // Trailing text fails, as in "15s". A value too large for strtoull comes back as its maximum,
    // which is above one day and fails too; "1500" gives 1500 ms.
    if (*end != '\0' || milliseconds > 86'400'000ULL) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

void apply_command_sandbox(CoreConfig& config, const char* value) {
    if (value == nullptr) return;
    for (const std::string& token : split_hosts(value)) {
        if (token == "off") config.confine_commands = false;
        if (token == "landlock") config.command_namespaces = false;
        // Only a single digit counts: "abi=3" caps at 3, "abi=12" is ignored, and a later abi
        // token replaces an earlier one. Unknown words are ignored.
        if (token.starts_with("abi=") && token.size() == 5 && token[4] >= '1' && token[4] <= '9')
            config.landlock_abi_cap = token[4] - '0';
    }
}

std::string command_guest_beside(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    for (const std::filesystem::path& candidate :
         {folder / kCommandGuestName, folder.parent_path() / "lib" / "zumli-ai" / kCommandGuestName}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

CoreConfig core_config_from_environment() {
    CoreConfig config;
    config.settings_file = settings_path_for(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // The guard is made before apply_engine_settings because load_settings is given it.
    if (config.settings_file)
        config.settings_guard =
            std::make_shared<SettingsGuard>(config.secrets, config.settings_file->string());
    apply_engine_settings(config, std::getenv("OLLAMA_HOST"));
    config.models_folder = models_folder_for(std::getenv("OLLAMA_MODELS"), std::getenv("HOME"));
    config.hosts_counted_as_remote = split_hosts(std::getenv("ZUMLI_TEST_REMOTE_HOSTS"));
    config.data_folder = data_folder_for(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    config.download_base = download_base_for(std::getenv("ZUMLI_DOWNLOAD_BASE"));
    config.temporary_folder = temporary_folder();
    if (const auto limit = stall_limit_for(std::getenv("ZUMLI_STALL_LIMIT_MS"))) {
        // One value replaces both the head and the stall limit of chat and of downloads; the tick
        // keeps kIdleTick.
        config.chat_limits = {*limit, *limit};
        config.download_limits = {*limit, *limit};
    }
    apply_command_sandbox(config, std::getenv("ZUMLI_COMMAND_SANDBOX"));
    config.bubblewrap = find_executable_on_path("bwrap");
    config.pasta = find_executable_on_path("pasta");
    config.systemd_run = find_executable_on_path("systemd-run");
    config.command_guest = command_guest_beside(executable_folder());
    // A relative or unset HOME leaves home as it was.
    if (const auto home = absolute_folder(std::getenv("HOME"))) config.home = home->string();
    return config;
}

}  // namespace zumli
