/*
 * Backs PrivateDownload with a POSIX file descriptor. append writes each chunk in full before
 * adding it to the hash, so the hash covers exactly the bytes on disk. finish closes the file but
 * keeps its path. discard closes the file if it is still open and unlinks it.
 */
#include "core/provision/private_download.h"

#include <unistd.h>

#include <cerrno>

#include "core/platform/posix/fd_io.h"
#include "core/platform/posix/private_files.h"

namespace zumli {

bool PrivateDownload::open(const std::filesystem::path& folder) {
    auto file = create_private_file(folder, "zumli-engine-");
    fd_ = file.fd;
    path_ = file.path;
    error_ = file.error;
    return fd_ >= 0;
}

bool PrivateDownload::append(std::string_view chunk) {
    if (const int failure = write_all(fd_, chunk); failure != 0) {
        error_ = failure;
        return false;
    }
    hash_.update(chunk);
    return true;
}

bool PrivateDownload::finish() {
    const int fd = fd_;
    // fd_ is cleared before close, so a later discard does not close the descriptor a second time.
    fd_ = -1;
    // An EINTR from close is not counted as a failure.
    if (close(fd) != 0 && errno != EINTR) {
        error_ = errno;
        return false;
    }
    return true;
}

void PrivateDownload::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

}  // namespace zumli
