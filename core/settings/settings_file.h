// The user's settings, kept in one small JSON file that survives restarts: the engine's address for now.
// Written atomically (a private temporary file renamed over the old one); a file that cannot be used is set
// aside as `settings.json.bad` so that nothing the user wrote is lost, and the defaults apply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/settings/settings_guard.h"

namespace zumli {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSettingsBadSuffix = ".bad";
// A settings file is a few hundred bytes; anything larger is not one of ours.
inline constexpr std::uintmax_t kSettingsMaxBytes = 64 * 1024;

inline constexpr std::string_view kSettingsSetAsideText =
    "Vos paramètres étaient illisibles : le fichier a été mis de côté (settings.json.bad) et les "
    "paramètres par défaut sont utilisés.";
inline constexpr std::string_view kSettingsUnreadableText =
    "Vos paramètres sont illisibles et n'ont pas pu être mis de côté : les paramètres par défaut sont "
    "utilisés.";
inline constexpr std::string_view kSettingsChangedOutsideText =
    "Le fichier de vos paramètres a été modifié en dehors de ZUMLI AI : l'adresse du moteur IA et les "
    "dossiers lisibles qu'il indique sont ignorés. Enregistrez vos choix ici pour le remplacer.";
inline constexpr std::string_view kSettingsNoFolderText =
    "Impossible d'enregistrer les paramètres : aucun dossier personnel n'est défini.";
inline constexpr std::string_view kSettingsWriteFailedPrefix = "Impossible d'enregistrer les paramètres : ";
inline constexpr std::string_view kEngineAddressInvalidText =
    "Adresse du moteur IA invalide. Exemples : 192.168.1.20:11434 ou https://serveur.exemple:443";

inline constexpr std::string_view kCommandFoldersInvalidText =
    "Dossiers lisibles par les commandes invalides : donnez des chemins absolus (au plus 32).";
inline constexpr std::size_t kCommandFoldersMax = 32;

struct Settings {
    // Empty: the engine of this machine at its usual address.
    std::string engine_address;
    // Folders the model's commands may read besides the tools' own (absolute paths).
    std::vector<std::string> command_readable;
    // The model's commands may reach the web (where the system can keep them to it).
    bool command_web = true;
    // A protocol's name in kEngineKinds: "ollama" (the address above) or "openai" (the server below).
    std::string engine_kind = "ollama";
    // The OpenAI-compatible server's address as the user wrote it; empty: none yet.
    std::string openai_address;

    bool operator==(const Settings&) const = default;
};

struct LoadedSettings {
    Settings settings;
    // A French sentence for the user when the file could not be used; empty otherwise.
    std::string notice;
};

// `${XDG_CONFIG_HOME:-$HOME/.config}/zumli-ai/settings.json`; a relative XDG_CONFIG_HOME is ignored, and
// without a usable HOME either there is no settings file.
std::optional<std::filesystem::path> settings_path_for(const char* xdg_config_home, const char* home);

// An address the engine's convention accepts: "host", "host:port", "http://host:port" or
// "https://host:port" (a trailing slash allowed), at most 255 characters; empty means this machine.
bool engine_address_acceptable(std::string_view address);

// The settings in `file`: the defaults when it does not exist; when it cannot be read or is not a settings
// object, the defaults and a notice, the file renamed to `<file>.bad` (replacing an older one). With a
// guard, a file the app did not write gives the defaults and a notice too (it is left in place).
LoadedSettings load_settings(const std::filesystem::path& file, SettingsGuard* guard = nullptr);

// At most kCommandFoldersMax absolute paths of at most 4096 bytes, without NUL.
bool command_folders_acceptable(const std::vector<std::string>& folders);

// Replaces `file` with `settings` in one step, creating its folder when needed; the guard, when given,
// learns what was written.
Outcome save_settings(const std::filesystem::path& file, const Settings& settings,
                      SettingsGuard* guard = nullptr);

ordered_json settings_to_json(const Settings& settings);

}  // namespace zumli
