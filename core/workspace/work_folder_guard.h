// Keeps the app's own folders (its data, its settings), the home's secrets and the system out of the model's
// reach: a work folder may not be one of them, lie inside one, or hold one, except the user's whole home
// folder, which the page warns about and inside which the app's folders stay out of reach of the file tools
// (and hidden from commands). System folders (/, /etc, /usr, /var, another user's home…) are refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumli {

inline constexpr std::string_view kWorkFolderHoldsAppDataText =
    "Ce dossier contient les données de ZUMLI AI : choisissez un autre dossier de travail.";
inline constexpr std::string_view kWholeHomeWarningText =
    "Tout votre dossier personnel sera modifiable par le modèle.";
inline constexpr std::string_view kWorkFolderIsSystemText =
    "Ce dossier appartient au système : choisissez comme dossier de travail un dossier à vous.";
inline constexpr std::string_view kWorkFolderHoldsSecretsText =
    "Ce dossier contient des données secrètes (clés, mots de passe, trousseaux, profils de navigateur) : "
    "choisissez un autre dossier de travail.";
inline constexpr std::string_view kAppFolderTargetText =
    "Accès refusé : ce dossier appartient à ZUMLI AI, hors de portée du modèle.";

// The home's folders and files that hold secrets (keys, passwords, keyrings, browser profiles, tokens) and
// the app's cache: never a work folder, never inside one but the whole home, and hidden from commands.
inline const std::vector<std::string> kSecretsInHome = {
    ".ssh",
    ".gnupg",
    ".pki",
    ".password-store",
    ".local/share/keyrings",
    ".local/share/kwalletd",
    ".mozilla",
    ".thunderbird",
    ".config/google-chrome",
    ".config/chromium",
    ".config/BraveSoftware",
    ".config/microsoft-edge",
    ".config/vivaldi",
    ".config/keepassxc",
    ".aws",
    ".azure",
    ".kube",
    ".docker",
    ".config/gcloud",
    ".config/gh",
    ".netrc",
    ".git-credentials",
    ".cache/zumli-ai",
};

struct AppFolders {
    std::vector<std::string> folders;  // the app's data and settings folders
    std::string home;                  // the user's home folder; empty when there is none
};

// Absolute paths of kSecretsInHome under `home` (nothing when there is no home).
std::vector<std::string> secrets_in_home(const std::string& home);

// The refusal text for the canonical work folder `root`, or empty when it may be used.
std::string work_folder_refusal(const std::string& root, const AppFolders& app);

// Whether the canonical path `target` is one of the app's folders or lies inside one.
bool inside_app_folder(const std::string& target, const AppFolders& app);

// Whether the canonical path `target` holds one of the app's folders: deleting it would take them along.
bool holds_app_folder(const std::string& target, const AppFolders& app);

// Whether `root` is the user's whole home folder.
bool whole_home(const std::string& root, const AppFolders& app);

}  // namespace zumli
