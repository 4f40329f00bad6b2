// The file commands of agent mode, each confined to the work folder: list, read, write, edit, mkdir, delete.
// Every command resolves its path first and fails with the resolution's text when that fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/outcome.h"

namespace zumli {

inline constexpr std::size_t kListingCap = 300;
inline constexpr std::size_t kReadLimitBytes = 5'000'000;
inline constexpr std::size_t kBinaryProbeBytes = 8000;
inline constexpr std::size_t kReadLimitChars = 60'000;
inline constexpr std::string_view kReadCutMarker = "\n…[fichier tronqué]";

inline constexpr std::string_view kReadIsFolder = "C'est un dossier, utilise list_dir.";
inline constexpr std::string_view kReadTooLarge = "Fichier trop volumineux (> 5 Mo).";
inline constexpr std::string_view kReadBinary = "Fichier binaire : lecture impossible.";
inline constexpr std::string_view kWriteIsFolder = "Ce chemin est un dossier.";
inline constexpr std::string_view kEditEmptyOld = "`old` ne peut pas être vide.";
inline constexpr std::string_view kEditNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kEditNotFound =
    "Texte à remplacer introuvable (il doit correspondre exactement). Relis le fichier.";
inline constexpr std::string_view kEditManySuffix =
    " occurrences trouvées : ajoute du contexte autour pour cibler une seule.";
inline constexpr std::string_view kEditDone = "Modification appliquée.";
inline constexpr std::string_view kDeleteRoot = "Impossible de supprimer le dossier de travail lui-même.";

// Array of {name, dir, size}: folders first, then by fully lower-cased name, at most kListingCap entries.
Outcome fs_list(const std::string& root, const std::string& path);
// The file's text, decoded leniently, cut after kReadLimitChars characters.
Outcome fs_read(const std::string& root, const std::string& path);
// Creates missing parent folders, then writes `content` exactly to a new file that replaces the old one
// (never written through: a hard link to the old file keeps its content).
Outcome fs_write(const std::string& root, const std::string& path, const std::string& content);
// Replaces the single occurrence of `old` by `replacement`, keeping the file's line endings uniform.
Outcome fs_edit(const std::string& root, const std::string& path, const std::string& old,
                const std::string& replacement);
// Creates the folder and its missing ancestors; an existing folder is fine.
Outcome fs_mkdir(const std::string& root, const std::string& path);
// Deletes a file, a link (as a link, even one pointing outside the work folder) or a whole folder tree;
// never the work folder itself.
Outcome fs_delete(const std::string& root, const std::string& path);

}  // namespace zumli
