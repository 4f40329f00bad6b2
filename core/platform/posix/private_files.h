// Private temporary files and the atomic replacement of a folder.
#pragma once

#include <filesystem>
#include <string>

namespace zumli {

// The user's temporary folder: ${TMPDIR:-/tmp}.
std::filesystem::path temporary_folder();

struct PrivateFile {
    int fd = -1;       // open for writing, close-on-exec
    std::string path;  // empty when creation failed
    int error = 0;     // errno of the failure
};

// Creates a new file only this user can read, with a unique name `<folder>/<prefix>XXXXXX` (never an existing
// file, never through a link planted by someone else).
PrivateFile create_private_file(const std::filesystem::path& folder, const std::string& prefix);

// Creates a new private folder `<parent>/<prefix>XXXXXX`; empty path and `error` set on failure.
struct PrivateFolder {
    std::filesystem::path path;
    int error = 0;
};
PrivateFolder create_private_folder(const std::filesystem::path& parent, const std::string& prefix);

// Puts `replacement` in place of `target` (in one step where the file system allows it). What was at
// `target` is moved beside it, to `previous`, for the caller to remove. On failure (`error` set) both paths
// are as they were.
struct SwapResult {
    int error = 0;
    std::filesystem::path previous;  // empty when nothing was at `target`
};
SwapResult swap_into_place(const std::filesystem::path& replacement, const std::filesystem::path& target);

}  // namespace zumli
