/*
 * Describes what a file tool would act on. The path goes through resolve_in_root, then lstat
 * reports a link as a link rather than following it, and the type and size of what is there fill a
 * JSON object.
 */
#include "core/workspace/target_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "core/common/system_error.h"
#include "core/workspace/resolve_in_root.h"

namespace zumli {

Outcome fs_target(const std::string& root, const std::string& path) {
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    ordered_json info;
    info["root"] = resolved.root;
    info["path"] = resolved.target;
    struct stat status {};
    std::uint64_t size = 0;
    if (::lstat(resolved.target.c_str(), &status) != 0) {
        // ENOENT, and ENOTDIR when part of the path is a file, mean nothing is there. Any other
        // error fails.
        if (errno != ENOENT && errno != ENOTDIR) return Outcome::failure(last_system_error_text());
        info["kind"] = "missing";
    } else if (S_ISREG(status.st_mode)) {
        info["kind"] = "file";
        // Only a regular file reports a size, and every other kind keeps 0.
        size = static_cast<std::uint64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        info["kind"] = "folder";
    } else if (S_ISLNK(status.st_mode)) {
        info["kind"] = "link";
    } else {
        info["kind"] = "other";
    }
    info["size"] = size;
    return Outcome::success(std::move(info));
}

}  // namespace zumli
