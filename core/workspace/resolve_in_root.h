// The single gate between a path the model names and the file system: turns (work folder, requested path)
// into one absolute path that lies inside the canonical work folder, or into the French error to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zumli {

inline constexpr std::string_view kInvalidWorkFolderPrefix = "Dossier de travail invalide : ";
inline constexpr std::string_view kInvalidPath = "Chemin invalide";
// The longest path the system accepts (PATH_MAX), in bytes.
inline constexpr std::size_t kPathMaxBytes = 4096;
inline constexpr std::string_view kOutsideWorkFolder =
    "Accès refusé : chemin en dehors du dossier de travail.";

struct Resolution {
    std::string error;  // empty on success
    std::string root;   // the canonical work folder
    std::string
        target;  // the path to act on: the canonical deepest existing ancestor, then the missing names
    bool ok() const { return error.empty(); }
};

// Reads the file system (existence tests, canonicalization) and never writes.
Resolution resolve_in_root(const std::string& root, const std::string& path);

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);

// The non-empty names of an absolute path, in order ("/a//b/" gives a, b).
std::vector<std::string_view> path_names(std::string_view path);

// The names of `target` below `root`; `target` must be a result of resolve_in_root with that root.
std::vector<std::string> names_below_root(const Resolution& resolved);

}  // namespace zumli
