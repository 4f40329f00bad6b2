#include "core/config/core_config_env.h"

#include <cstdlib>
#include <string_view>

#include "core/platform/posix/private_files.h"

namespace zumli {
namespace {

std::optional<std::filesystem::path> absolute_folder(const char* value) {
    if (value == nullptr || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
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

std::optional<std::chrono::milliseconds> stall_limit_for(const char* value) {
    if (value == nullptr || *value < '1' || *value > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long long milliseconds = std::strtoull(value, &end, 10);
    if (*end != '\0' || milliseconds > 86'400'000ULL) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

CoreConfig core_config_from_environment() {
    CoreConfig config;
    if (const char* host = std::getenv("OLLAMA_HOST")) config.engine_host = host;
    config.data_folder = data_folder_for(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    config.download_base = download_base_for(std::getenv("ZUMLI_DOWNLOAD_BASE"));
    config.temporary_folder = temporary_folder();
    if (const auto limit = stall_limit_for(std::getenv("ZUMLI_STALL_LIMIT_MS"))) {
        config.chat_limits = {*limit, *limit};
        config.download_limits = {*limit, *limit};
    }
    const char* sandbox = std::getenv("ZUMLI_COMMAND_SANDBOX");
    config.confine_commands = sandbox == nullptr || std::string_view(sandbox) != "off";
    return config;
}

}  // namespace zumli
