// Write confinement through Linux Landlock: a process that enforces it (and everything it starts) may still
// read and run anything, but may only create, change, rename or remove files below a few folders and write to
// a few harmless character devices. The network is not restricted.
#pragma once

#include <string>
#include <vector>

namespace zumli {

// The highest Landlock ABI version the running kernel offers; 0 when Landlock is missing or disabled.
int landlock_abi();

// A prepared Landlock ruleset, built before a child process is started and enforced in that child.
class WriteConfinement {
  public:
    WriteConfinement() = default;
    ~WriteConfinement();
    WriteConfinement(WriteConfinement&& other) noexcept;
    WriteConfinement& operator=(WriteConfinement&& other) noexcept;
    WriteConfinement(const WriteConfinement&) = delete;
    WriteConfinement& operator=(const WriteConfinement&) = delete;

    // The ruleset's descriptor (close-on-exec), or -1.
    int fd() const { return fd_; }
    int abi() const { return abi_; }

    // Builds the ruleset: read and execute everywhere; every kind of write below each of `writable_folders`;
    // reading and writing the character devices a shell needs (/dev/null, /dev/tty, …). Programs under it
    // cannot signal processes outside it where the kernel can tell (ABI 6 and later). Returns 0, or the
    // errno of the step that failed (ENOSYS or EOPNOTSUPP: Landlock is missing or disabled).
    int prepare(const std::vector<std::string>& writable_folders);

  private:
    int fd_ = -1;
    int abi_ = 0;
};

// Sets no_new_privs and restricts the calling thread to the ruleset `ruleset_fd`. Only system calls: safe
// between fork and exec. Returns 0 or errno.
int enforce_write_confinement(int ruleset_fd) noexcept;

}  // namespace zumli
