/*
 * Finds xdg-open on PATH and starts it detached, with the folder as its only argument; ENOENT when
 * it is not found.
 */
#include "core/platform/posix/file_manager.h"

#include <cerrno>

#include "core/platform/posix/detached_process.h"
#include "core/platform/posix/executable_search.h"

namespace zumli {

int open_in_file_manager(const std::filesystem::path& folder) {
    const auto opener = find_executable_on_path("xdg-open");
    if (opener.empty()) return ENOENT;
    DetachedLaunch launch;
    launch.executable = opener;
    launch.arguments = {folder.string()};
    return launch_detached(launch);
}

}  // namespace zumli
