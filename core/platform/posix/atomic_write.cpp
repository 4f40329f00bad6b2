#include "core/platform/posix/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/posix/private_files.h"

namespace zumli {

namespace {

int write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

int write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return EISDIR;
    // A hidden name beside the target, so the rename stays within one file system.
    PrivateFile file = create_private_file(folder, "." + name + ".");
    if (file.fd < 0) return file.error;
    int error = write_all(file.fd, content);
    if (error == 0 && ::fsync(file.fd) != 0) error = errno;
    if (::close(file.fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(file.path.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(file.path.c_str());
        return error;
    }
    // The new name itself reaches the disk with the folder; a folder that cannot be synced changes nothing.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        static_cast<void>(::fsync(dir));
        ::close(dir);
    }
    return 0;
}

}  // namespace zumli
