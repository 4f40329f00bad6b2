#include "core/platform/posix/atomic_write.h"

#include <fcntl.h>

#include <cerrno>

#include "core/platform/posix/fd_io.h"

namespace zumli {

int write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return EISDIR;
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    // A hidden name beside the target, so the rename stays within one file system.
    AtomicWriteOptions options;
    options.temporary_prefix = "." + name + ".";
    options.create_mode = 0600;
    return write_atomically_at(dir.get(), name, content, options);
}

}  // namespace zumli
