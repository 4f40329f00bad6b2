/*
 * Searches a colon-separated folder list for a name the way exec would and returns the first
 * regular file this process may execute. It uses the process's PATH, or the system's default path
 * from confstr when PATH is unset.
 */
#include "core/platform/posix/executable_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zumli {

namespace {
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::string find_executable_in(std::string_view search_path, std::string_view name) {
    // A name containing a slash is already a path, so it is not searched for and yields nothing.
    if (name.empty() || name.find('/') != std::string_view::npos) return {};
    std::size_t start = 0;
    while (true) {
        const std::size_t end = search_path.find(':', start);
        std::string_view folder =
            search_path.substr(start, end == std::string_view::npos ? end : end - start);
        std::string candidate =
            folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
        // An empty entry, as in "a::b" or a leading colon, means the current folder, so the name
        // "ls" becomes "./ls".
        if (folder.empty()) candidate = "./" + candidate;
        if (is_executable_file(candidate)) return candidate;
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string find_executable_on_path(std::string_view name) {
    if (const char* path = std::getenv("PATH"); path != nullptr) return find_executable_in(path, name);
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return {};
    std::string fallback(size, '\0');
    confstr(_CS_PATH, fallback.data(), size);
    // The size confstr reports counts the closing NUL, which is dropped here.
    fallback.resize(size - 1);
    return find_executable_in(fallback, name);
}

}  // namespace zumli
