/*
 * Descriptor helpers: a read bounded by a limit, a write that loops until done, and an atomic
 * replace inside a folder given by descriptor. The replace works in steps: create a random
 * temporary exclusively, write, chmod, fsync, close, rename it over the target, then sync the
 * folder.
 */
#include "core/platform/posix/fd_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace zumli {
namespace {

// A fresh random name, so that two writes never share their temporary file.
std::string temporary_name(const std::string& prefix) {
    // Seeded once per thread, so threads never share the generator's state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return prefix + suffix;
}

}  // namespace

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Stops at end of file or at `limit` bytes. Reaching the limit is not an error, so a cut-off read
// looks the same as a file of exactly that size.
int read_all(int fd, std::size_t limit, std::string& out) {
    out.clear();
    char buffer[65536];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int sync_folder(int folder) {
    return ::fsync(folder) == 0 ? 0 : errno;
}

int write_atomically_at(int folder, const std::string& name, std::string_view bytes,
                        const AtomicWriteOptions& options) {
    std::string temporary;
    UniqueFd file;
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_name(options.temporary_prefix);
        const int fd = ::openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.create_mode);
        if (fd >= 0) {
            file = UniqueFd(fd);
            break;
        }
        // A name collision retries with a fresh random name, nine attempts in all. Any other error
        // returns at once.
        if (errno != EEXIST || attempt == 8) return errno;
    }
    int error = write_all(file.get(), bytes);
    if (error == 0 && options.final_mode && ::fchmod(file.get(), *options.final_mode) != 0) error = errno;
    if (error == 0 && ::fsync(file.get()) != 0) error = errno;
    // release() passes the descriptor to close, so a failed close counts as a failed write.
    if (error == 0 && ::close(file.release()) != 0) error = errno;
    if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    // The rename has already taken place, so a failed folder sync is not reported.
    static_cast<void>(sync_folder(folder));
    return 0;
}

}  // namespace zumli
