// Keeps the app's own folders (its data, its settings) out of the model's reach: a work folder may not be
// one of them, lie inside one, or hold one, except the user's whole home folder, which the page warns about
// and inside which the app's folders stay out of reach of the file tools (and hidden from commands).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumli {

inline constexpr std::string_view kWorkFolderHoldsAppDataText =
    "Ce dossier contient les données de ZUMLI AI : choisissez un autre dossier de travail.";
inline constexpr std::string_view kWholeHomeWarningText =
    "Tout votre dossier personnel sera modifiable par le modèle.";
inline constexpr std::string_view kAppFolderTargetText =
    "Accès refusé : ce dossier appartient à ZUMLI AI, hors de portée du modèle.";

struct AppFolders {
    std::vector<std::string> folders;  // the app's data and settings folders
    std::string home;                  // the user's home folder; empty when there is none
};

// The refusal text for the canonical work folder `root`, or empty when it may be used.
std::string work_folder_refusal(const std::string& root, const AppFolders& app);

// Whether the canonical path `target` is one of the app's folders or lies inside one.
bool inside_app_folder(const std::string& target, const AppFolders& app);

// Whether `root` is the user's whole home folder.
bool whole_home(const std::string& root, const AppFolders& app);

}  // namespace zumli
