// The small POSIX kit every layer above uses for file descriptors: ownership, reading and writing all of a
// buffer (EINTR retried), and one atomic write that leaves the old content or the new, whole, on the disk.
// Every function returns 0 or the errno of the step that failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// Owns one file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

  private:
    int fd_ = -1;
};

// Reads until the end or `limit` bytes into `out` (replaced).
int read_all(int fd, std::size_t limit, std::string& out);

// Writes every byte.
int write_all(int fd, std::string_view bytes);

// Makes the folder's entries (a name just created or renamed in it) reach the disk.
int sync_folder(int folder);

struct AtomicWriteOptions {
    // The temporary file's name beside the target: this prefix and random characters.
    std::string temporary_prefix = ".zumli-write-";
    // The new file's permission bits at creation (the umask applies), then, when set, exactly these.
    unsigned create_mode = 0600;
    std::optional<unsigned> final_mode;
};

// Writes `bytes` under `name` in the open folder `folder`: a new file beside it (created, never through a
// link), its bytes and then its name on the disk (the folder is synced after the rename). On failure `name`
// is as it was and no temporary file remains. A folder that cannot be synced is not a failure: the content
// is whole either way.
int write_atomically_at(int folder, const std::string& name, std::string_view bytes,
                        const AtomicWriteOptions& options = {});

}  // namespace zumli
