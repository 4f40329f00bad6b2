// The system calls a model's command never needs, refused by a seccomp filter that bubblewrap loads just
// before it starts the guest: sockets the network rules cannot see (Multipath TCP, raw and packet sockets),
// the kernel's keyrings, new namespaces and mounts, kernel modules, tracing of the kernel, pushing keystrokes
// into a terminal, and the rest of what containers usually refuse.
#pragma once

#include <string>

namespace zumli {

// A descriptor (close-on-exec, read from its start) holding the filter as the kernel's BPF program, for
// bubblewrap's --seccomp; -1 and `error` set when libseccomp could not build it.
struct SyscallFilterFd {
    int fd = -1;
    std::string error;
};
SyscallFilterFd command_syscall_filter();

}  // namespace zumli
