/*
 * Carries out the settings panel's commands on top of the settings file and the shared engine
 * choice. Each change loads the saved settings, edits them, saves the whole file, and only then
 * swaps the live engine when needed. Each change answers with a view built from the saved settings
 * and the engine actually in use. Each handler captures its own copy of the core config.
 */
#include "core/settings/settings_commands.h"

#include <system_error>

#include "core/common/system_error.h"
#include "core/platform/posix/file_manager.h"
#include "core/settings/engine_address.h"
#include "core/settings/engine_choice.h"
#include "core/settings/server_address.h"
#include "core/settings/settings_file.h"

namespace zumli {

namespace {

constexpr std::string_view kUnknownFolderText = "Ce dossier n'est pas l'un de ceux de ZUMLI AI.";
constexpr std::string_view kNoFolderText = "Ce dossier n'existe pas sur cet ordinateur.";
constexpr std::string_view kFolderMissingPrefix = "Ce dossier n'existe pas encore : ";
constexpr std::string_view kNoFileManagerText =
    "Aucun gestionnaire de fichiers n'est disponible pour ouvrir ce dossier.";
constexpr std::string_view kOpenFailedPrefix = "Impossible d'ouvrir ce dossier : ";

ordered_json path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? ordered_json(path->string()) : ordered_json(nullptr);
}

// The folders of "Où sont mes données"; the models of another machine's engine are not here to open.
std::optional<std::filesystem::path> folder_named(const CoreConfig& config, const std::string& which) {
    if (which == "data") return config.data_folder;
    if (which == "engine") return engine_dir(config);
    if (which == "models") return engine_is_local(config) ? config.models_folder : std::nullopt;
    return std::nullopt;
}

// "https://gpu.example.org:8443/v1" gives "https://gpu.example.org:8443": the host is read from it.
std::string openai_authority(const std::string& base) {
    const auto scheme = base.find("://");
    const auto slash = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string authority = base.substr(0, slash);
    // Without a port, the host alone is wanted: a colon is added so that nothing past the host is cut.
    if (authority.find(':', scheme + 3) == std::string::npos && authority.find(']') == std::string::npos)
        authority += ":";
    return authority;
}

// What the panel shows: the address saved in the file, the one in use and where it comes from, whether a
// reply is still streaming from the engine used before, the command settings and the app's folders.
ordered_json settings_view(const CoreConfig& config, const Settings& saved, std::string notice) {
    const std::string& saved_address = saved.engine_address;
    const EngineSelection engine = engine_in_use(config);
    const bool server = engine_kind_at_server(engine.kind);
    // The server kind shows its stored base URL, path included; the local kind rebuilds its URL
    // from the config with the "localhost" name.
    const std::string in_use = server ? engine.server : engine_base_url(config, LoopbackName::host_name);
    ordered_json view;
    view["engine_kind"] = engine_kind_name(engine.kind);
    view["engine_address"] = saved_address;
    view["openai_address"] = saved.openai_address;
    view["address_in_use"] = in_use;
    view["remote"] = !engine_is_local(config);
    // A server base URL carries a path such as "/v1", so its authority is cut out before the host
    // is read; the local base URL has no path.
    view["host"] = server ? engine_url_host(openai_authority(in_use)) : engine_url_host(in_use);
    view["from_environment"] = engine.from_environment;
    view["reply_in_progress"] = config.engine_choice && config.engine_choice->reply_in_progress();
    view["notice"] = std::move(notice);
    ordered_json folders;
    folders["data"] = path_or_null(folder_named(config, "data"));
    folders["engine"] = path_or_null(folder_named(config, "engine"));
    folders["models"] = path_or_null(folder_named(config, "models"));
    view["folders"] = std::move(folders);
    view["command_readable"] = saved.command_readable;
    view["command_network"] = saved.command_web ? "web" : "off";
    return view;
}

Outcome settings_get(const CoreConfig& config) {
    // With no settings file, the start-up engine address and the start-up notice are shown as if
    // they had been saved.
    if (!config.settings_file) {
        Settings current;
        current.engine_address = config.engine_host;
        return Outcome::success(settings_view(config, current, config.settings_notice));
    }
    LoadedSettings loaded = load_settings(*config.settings_file, config.settings_guard.get());
    // A notice from this load (a file set aside or changed outside the app) takes precedence over
    // the start-up one.
    std::string notice = loaded.notice.empty() ? config.settings_notice : loaded.notice;
    return Outcome::success(settings_view(config, loaded.settings, std::move(notice)));
}

// Changes what `change` changes in the saved settings and keeps the rest; `applied` runs once they are
// saved, before the panel's view of them is made.
template <typename Change, typename Applied>
Outcome settings_update(const CoreConfig& config, Change change, Applied applied) {
    if (!config.settings_file) return Outcome::failure(std::string(kSettingsNoFolderText));
    // The load's notice is dropped: a file set aside or changed outside gives default settings,
    // which the change then edits and saves over.
    Settings settings = load_settings(*config.settings_file, config.settings_guard.get()).settings;
    change(settings);
    const Outcome saved = save_settings(*config.settings_file, settings, config.settings_guard.get());
    if (!saved.ok()) return saved;
    // Runs only after a successful save, so the live engine never moves ahead of the file; the
    // view made next reads the engine already swapped.
    applied();
    // An empty notice, because the panel has just saved.
    return Outcome::success(settings_view(config, settings, {}));
}

template <typename Change>
Outcome settings_update(const CoreConfig& config, Change change) {
    return settings_update(config, change, [] {});
}

// `kind` and `openai_address` missing: the local kind at `engine_address`, the server's address kept.
Outcome settings_set(const CoreConfig& config, const std::string& engine_address,
                     const std::optional<std::string>& kind,
                     const std::optional<std::string>& openai_address) {
    if (!engine_address_acceptable(engine_address))
        return Outcome::failure(std::string(kEngineAddressInvalidText));
    // No kind means the local kind, named "ollama"; an unknown name fails with the server-address
    // text.
    const std::optional<EngineKind> chosen = engine_kind_named(kind.value_or("ollama"));
    if (!chosen) return Outcome::failure(std::string(kOpenAiAddressInvalidText));
    const bool server = engine_kind_at_server(*chosen);
    const std::string address = openai_address.value_or(std::string());
    // The server kind needs an acceptable server address; the local kind may leave it empty, but a
    // non-empty one must still pass the same check.
    if ((server || !address.empty()) && !openai_address_acceptable(address))
        return Outcome::failure(std::string(kOpenAiAddressInvalidText));
    return settings_update(
        config,
        [&](Settings& settings) {
            settings.engine_address = engine_address;
            settings.engine_kind = engine_kind_name(*chosen);
            // A missing openaiAddress keeps the saved one; an empty string given explicitly clears
            // it.
            if (openai_address) settings.openai_address = address;
        },
        [&] {
            // The new engine serves every command from now on; the environment's address still wins for
            // the local kind.
            if (!config.engine_choice) return;
            // Starting from the selection in use keeps its other fields, including whether the
            // host came from the environment.
            EngineSelection next = engine_in_use(config);
            if (!next.from_environment) next.host = engine_address;
            next.kind = *chosen;
            next.server = server ? openai_base_url(address) : std::string();
            config.engine_choice->replace(std::move(next));
        });
}

Outcome command_settings_set(const CoreConfig& config, const json& readable, const std::string& network) {
    std::vector<std::string> folders;
    // Only an array of at most kCommandFoldersMax strings is accepted; any other element fails the
    // request before anything is saved.
    if (!readable.is_array() || readable.size() > kCommandFoldersMax)
        return Outcome::failure(std::string(kCommandFoldersInvalidText));
    for (const json& folder : readable) {
        if (!folder.is_string()) return Outcome::failure(std::string(kCommandFoldersInvalidText));
        folders.push_back(folder.get<std::string>());
    }
    // Only "web" and "off" are network modes; the paths go through the same rule the file loader
    // applies.
    if (!command_folders_acceptable(folders) || (network != "web" && network != "off"))
        return Outcome::failure(std::string(kCommandFoldersInvalidText));
    return settings_update(config, [&](Settings& settings) {
        settings.command_readable = std::move(folders);
        settings.command_web = network == "web";
    });
}

Outcome open_folder(const CoreConfig& config, const std::string& which) {
    // The name is checked first, so an unknown one gets its own text rather than the no-folder
    // one.
    if (which != "data" && which != "engine" && which != "models")
        return Outcome::failure(std::string(kUnknownFolderText));
    const auto folder = folder_named(config, which);
    // A known name with no folder: no data folder, or the models of an engine on another machine.
    if (!folder) return Outcome::failure(std::string(kNoFolderText));
    std::error_code error;
    // An error from is_directory counts as not a directory, so a missing or unreachable folder
    // gives the missing-folder text with its path.
    if (!std::filesystem::is_directory(*folder, error))
        return Outcome::failure(std::string(kFolderMissingPrefix) + folder->string());
    const int failure = open_in_file_manager(*folder);
    // ENOENT is read as no file manager being available; any other nonzero code is shown with its
    // system text.
    if (failure == ENOENT) return Outcome::failure(std::string(kNoFileManagerText));
    if (failure != 0) return Outcome::failure(std::string(kOpenFailedPrefix) + system_error_text(failure));
    return Outcome::success();
}

}  // namespace

void register_settings_commands(CommandTable& table, const CoreConfig& config) {
    // Reading and writing the settings may ask the secret store (the guard): off the window's thread.
    table.add("settings_get",
              {CommandKind::async, {}, [config](const Args&) { return settings_get(config); }});
    // engineKind and openaiAddress may be omitted; settings_set then picks the local kind and
    // keeps the saved server address.
    table.add("settings_set", {CommandKind::async,
                               {{"engineAddress", ArgKind::string},
                                {"engineKind", ArgKind::optional_string},
                                {"openaiAddress", ArgKind::optional_string}},
                               [config](const Args& args) {
                                   return settings_set(config, args.string("engineAddress"),
                                                       args.optional_string("engineKind"),
                                                       args.optional_string("openaiAddress"));
                               }});
    table.add("command_settings_set", {CommandKind::async,
                                       {{"readable", ArgKind::any_json}, {"network", ArgKind::string}},
                                       [config](const Args& args) {
                                           return command_settings_set(config, args.any("readable"),
                                                                       args.string("network"));
                                       }});
    // Opening a folder does not touch the settings, so it runs synchronously.
    table.add("open_folder", {CommandKind::sync, {{"which", ArgKind::string}}, [config](const Args& args) {
                                  return open_folder(config, args.string("which"));
                              }});
}

}  // namespace zumli
