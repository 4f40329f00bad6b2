// Write confinement through Linux Landlock: a process that enforces it (and everything it starts) may still
// read and run anything, but may only create, change, rename or remove files below a few folders and write to
// a few harmless character devices. Where the kernel can (ABI 4), TCP is limited to connecting to the web's
// ports; where it can (ABI 6), abstract Unix sockets and signals outside the ruleset are closed.
#pragma once

#include <string>
#include <vector>

namespace zumli {

// The highest Landlock ABI version the running kernel offers; 0 when Landlock is missing or disabled.
int landlock_abi();

// The first ABI that filters TCP ports, and the first that scopes abstract sockets and signals.
inline constexpr int kLandlockNetworkAbi = 4;
inline constexpr int kLandlockScopeAbi = 6;

// What the ruleset allows on the network, where the kernel can filter it.
enum class TcpRule {
    web,   // connecting to ports 80 and 443 only; binding none
    none,  // no TCP connection or binding at all
};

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
    // reading and writing the character devices a shell needs (/dev/null, /dev/tty, …); TCP as `tcp` says
    // (ABI 4 and later). Programs under it cannot signal processes outside it nor reach abstract Unix
    // sockets (ABI 6 and later). `abi_cap`, when above 0, uses no ABI above it (tests show an older kernel
    // with it). Returns 0, or the errno of the step that failed (ENOSYS or EOPNOTSUPP: Landlock is missing
    // or disabled).
    int prepare(const std::vector<std::string>& writable_folders, TcpRule tcp = TcpRule::web,
                int abi_cap = 0);

  private:
    int fd_ = -1;
    int abi_ = 0;
};

// Adds to a prepared ruleset every kind of write below `path` (a folder that exists only where the ruleset
// is enforced, such as a guest's own /tmp). Returns 0 or errno.
int allow_writes_beneath(int ruleset_fd, const char* path) noexcept;

// Sets no_new_privs and restricts the calling thread to the ruleset `ruleset_fd`. Only system calls: safe
// between fork and exec. Returns 0 or errno.
int enforce_write_confinement(int ruleset_fd) noexcept;

}  // namespace zumli
