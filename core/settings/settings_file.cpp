/*
 * Finds, reads, checks and writes the settings file, a small JSON object. Loading checks the
 * file's type, size and JSON form and every known field. A file that fails is renamed aside where
 * possible and replaced by defaults with a notice. A valid file the guard does not recognise as
 * the app's own gives defaults and is left in place. Saving creates the folder, writes the whole
 * object atomically and records the text with the guard so the next load accepts it.
 */
#include "core/settings/settings_file.h"

#include <fcntl.h>

#include <cstdio>
#include <system_error>

#include "core/common/bounded_json.h"
#include "core/common/engine_selection.h"
#include "core/common/system_error.h"
#include "core/platform/posix/atomic_write.h"
#include "core/platform/posix/fd_io.h"
#include "core/settings/server_address.h"

namespace zumli {

namespace {

constexpr std::size_t kAddressMaxLength = 255;
constexpr std::string_view kEngineAddressKey = "engine_address";
constexpr std::string_view kCommandReadableKey = "command_readable";
constexpr std::string_view kCommandNetworkKey = "command_network";
constexpr std::string_view kEngineKindKey = "engine_kind";
constexpr std::string_view kOpenAiAddressKey = "openai_address";

std::optional<std::filesystem::path> absolute_folder(const char* value) {
    // Only an absolute path counts; a relative or unset value falls back to the next source.
    if (value == nullptr || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool digits(std::string_view text) {
    // Five digits at most keeps stoi in range; 65535 is the largest port, so 70000 fails.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoi(std::string(text)) <= 65535;
}

// The settings of a parsed file, or nothing when it is not a settings object of ours.
std::optional<Settings> settings_from(const json& value) {
    if (!value.is_object()) return std::nullopt;
    Settings settings;
    // Every key is optional: an absent one keeps the Settings default, but a present one of the
    // wrong type or value rejects the whole file.
    if (const auto address = value.find(kEngineAddressKey); address != value.end()) {
        if (!address->is_string()) return std::nullopt;
        settings.engine_address = address->get<std::string>();
        if (!engine_address_acceptable(settings.engine_address)) return std::nullopt;
    }
    if (const auto folders = value.find(kCommandReadableKey); folders != value.end()) {
        if (!folders->is_array()) return std::nullopt;
        for (const json& folder : *folders) {
            if (!folder.is_string()) return std::nullopt;
            settings.command_readable.push_back(folder.get<std::string>());
        }
        if (!command_folders_acceptable(settings.command_readable)) return std::nullopt;
    }
    if (const auto kind = value.find(kEngineKindKey); kind != value.end()) {
        if (!kind->is_string() || !engine_kind_named(kind->get<std::string>())) return std::nullopt;
        settings.engine_kind = kind->get<std::string>();
    }
    if (const auto server = value.find(kOpenAiAddressKey); server != value.end()) {
        if (!server->is_string()) return std::nullopt;
        settings.openai_address = server->get<std::string>();
        // An empty server address is allowed here; it is rejected below only when the kind needs a
        // server.
        if (!settings.openai_address.empty() && !openai_address_acceptable(settings.openai_address))
            return std::nullopt;
    }
    // A kind that engine_kind_named cannot resolve is read as the local kind here, so it never
    // demands a server address.
    if (engine_kind_at_server(engine_kind_named(settings.engine_kind).value_or(EngineKind::ollama)) &&
        settings.openai_address.empty())
        return std::nullopt;
    if (const auto network = value.find(kCommandNetworkKey); network != value.end()) {
        // Compared with string literals, a non-string value such as true is simply unequal and
        // rejects the file.
        if (*network != "web" && *network != "off") return std::nullopt;
        settings.command_web = *network == "web";
    }
    return settings;
}

// The whole file into `bytes`; false when it cannot be read or is larger than a settings file may be.
bool read_bounded(const std::filesystem::path& file, std::string& bytes) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    // Up to one byte more than the limit is read, so an oversized file shows itself and fails the
    // size check.
    return read_all(fd.get(), kSettingsMaxBytes + 1, bytes) == 0 && bytes.size() <= kSettingsMaxBytes;
}

LoadedSettings set_aside(const std::filesystem::path& file) {
    std::filesystem::path bad = file;
    bad += std::string(kSettingsBadSuffix);
    LoadedSettings loaded;
    // If the rename fails, the bad file stays where it is and the notice says it could not be read
    // rather than set aside.
    loaded.notice = std::rename(file.c_str(), bad.c_str()) == 0 ? std::string(kSettingsSetAsideText)
                                                                : std::string(kSettingsUnreadableText);
    return loaded;
}

}  // namespace

std::optional<std::filesystem::path> settings_path_for(const char* xdg_config_home, const char* home) {
    // With no absolute xdg_config_home and home "/home/a", the result is
    // "/home/a/.config/zumli-ai" followed by the settings file name.
    auto config_home = absolute_folder(xdg_config_home);
    if (!config_home) {
        const auto home_folder = absolute_folder(home);
        if (!home_folder) return std::nullopt;
        config_home = *home_folder / ".config";
    }
    return *config_home / "zumli-ai" / std::string(kSettingsFileName);
}

bool command_folders_acceptable(const std::vector<std::string>& folders) {
    if (folders.size() > kCommandFoldersMax) return false;
    for (const std::string& folder : folders) {
        // Each folder must be absolute, non-empty, at most 4096 bytes and free of NUL; whether it
        // exists is not checked.
        if (folder.empty() || folder.front() != '/' || folder.size() > 4096 ||
            folder.find('\0') != std::string::npos)
            return false;
    }
    return true;
}

bool engine_address_acceptable(std::string_view address) {
    // Empty is accepted: it stands for the default address.
    if (address.empty()) return true;
    if (address.size() > kAddressMaxLength) return false;
    if (const auto separator = address.find("://"); separator != std::string_view::npos) {
        const std::string_view scheme = address.substr(0, separator);
        if (scheme != "http" && scheme != "https") return false;
        address.remove_prefix(separator + 3);
    }
    if (!address.empty() && address.back() == '/') address.remove_suffix(1);
    if (address.empty()) return false;

    std::string_view host = address;
    std::string_view port;
    if (address.front() == '[') {
        const auto close = address.find(']');
        if (close == std::string_view::npos || close < 3) return false;
        for (char c : address.substr(1, close - 1))
            if (!(host_character(c) || c == ':')) return false;
        const std::string_view rest = address.substr(close + 1);
        if (rest.empty()) return true;
        return rest.front() == ':' && digits(rest.substr(1));
    }
    // Unlike the server check, the first colon splits off the port, so "a:b:80" fails because
    // "b:80" is not all digits.
    if (const auto colon = address.find(':'); colon != std::string_view::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        if (!digits(port)) return false;
    }
    if (host.empty()) return false;
    for (char c : host)
        if (!host_character(c)) return false;
    return true;
}

LoadedSettings load_settings(const std::filesystem::path& file, SettingsGuard* guard) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A file that does not exist yet is no error: defaults with no notice.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    // A status error, or a folder or other non-regular file in its place, is set aside too.
    if (error || status.type() != std::filesystem::file_type::regular) return set_aside(file);

    std::string bytes;
    if (!read_bounded(file, bytes)) return set_aside(file);
    const auto parsed = parse_json_bounded(bytes, JsonLimits{kSettingsMaxBytes});
    if (!parsed.ok()) return set_aside(file);
    auto settings = settings_from(parsed.value);
    if (!settings) return set_aside(file);
    // A valid file the guard did not see the app write gives defaults and a notice, and the file
    // stays untouched.
    if (guard && !guard->written_by_app(bytes)) return {Settings{}, std::string(kSettingsChangedOutsideText)};
    return {std::move(*settings), {}};
}

ordered_json settings_to_json(const Settings& settings) {
    ordered_json value;
    value[std::string(kEngineAddressKey)] = settings.engine_address;
    value[std::string(kCommandReadableKey)] = settings.command_readable;
    value[std::string(kCommandNetworkKey)] = settings.command_web ? "web" : "off";
    value[std::string(kEngineKindKey)] = settings.engine_kind;
    value[std::string(kOpenAiAddressKey)] = settings.openai_address;
    return value;
}

Outcome save_settings(const std::filesystem::path& file, const Settings& settings, SettingsGuard* guard) {
    const auto failure = [](int error_number) {
        return Outcome::failure(std::string(kSettingsWriteFailedPrefix) + system_error_text(error_number));
    };
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return failure(error.value());
    // Indented by two spaces and ended with a newline; this exact text is what the guard records.
    const std::string text = settings_to_json(settings).dump(2) + "\n";
    const int write_error = write_file_atomically(file, text);
    if (write_error != 0) return failure(write_error);
    // Recorded only after a successful write, so the guard matches the bytes now on disk.
    if (guard) guard->record(text);
    return Outcome::success(settings_to_json(settings));
}

}  // namespace zumli
