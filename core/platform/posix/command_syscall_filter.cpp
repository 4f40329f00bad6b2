#include "core/platform/posix/command_syscall_filter.h"

#include <errno.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/common/system_error.h"

#ifndef IPPROTO_MPTCP
#define IPPROTO_MPTCP 262
#endif

namespace zumli {
namespace {

// Refused outright: each would reach past the guest's walls or the kernel's own state.
constexpr const char* kRefused[] = {
    // keyrings: the session's secrets
    "keyctl",
    "add_key",
    "request_key",
    // namespaces and mounts
    "unshare",
    "setns",
    "mount",
    "umount2",
    "pivot_root",
    "fsopen",
    "fsconfig",
    "fsmount",
    "fspick",
    "move_mount",
    "open_tree",
    "mount_setattr",
    // kernel modules, kexec, the clock, the machine
    "init_module",
    "finit_module",
    "delete_module",
    "kexec_load",
    "kexec_file_load",
    "reboot",
    "swapon",
    "swapoff",
    "settimeofday",
    "clock_settime",
    "clock_adjtime",
    "adjtimex",
    "acct",
    "quotactl",
    // kernel tracing and programs, other processes' memory, handles that bypass paths
    "bpf",
    "perf_event_open",
    "userfaultfd",
    "process_vm_readv",
    "process_vm_writev",
    "kcmp",
    "open_by_handle_at",
    "name_to_handle_at",
    "lookup_dcookie",
    // ports and old calls
    "ioperm",
    "iopl",
    "uselib",
    "ustat",
    "sysfs",
    "_sysctl",
    "vhangup",
    "nfsservctl",
    // io_uring runs calls the filter never sees
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
};

// Namespaces through clone's flags (clone3 is refused as missing below, so the C library falls back to
// clone).
constexpr unsigned long kNamespaceFlags =
    CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP;

// The filter's BPF program, built once.
struct Program {
    std::vector<char> bytes;
    std::string error;
};

Program build() {
    Program program;
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        program.error = "libseccomp";
        return program;
    }
    const std::uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    int failed = 0;
    auto rule = [&](int number, std::uint32_t action, unsigned count, const scmp_arg_cmp* args) {
        if (number < 0) return;  // not a call of this architecture
        const int result = ::seccomp_rule_add_array(filter, action, number, count, args);
        if (result != 0 && failed == 0) failed = -result;
    };
    for (const char* name : kRefused) rule(::seccomp_syscall_resolve_name(name), refuse, 0, nullptr);
    const int clone = ::seccomp_syscall_resolve_name("clone");
    // clone with any namespace flag: one rule per flag, since a masked comparison matches one value.
    for (unsigned long flag = 1; flag != 0; flag <<= 1) {
        if ((kNamespaceFlags & flag) == 0) continue;
        const scmp_arg_cmp with_flag = SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag);
        rule(clone, refuse, 1, &with_flag);
    }
    rule(::seccomp_syscall_resolve_name("clone3"), SCMP_ACT_ERRNO(ENOSYS), 0, nullptr);
    // Sockets the network rules do not see: Multipath TCP, raw and packet sockets.
    const int socket = ::seccomp_syscall_resolve_name("socket");
    const scmp_arg_cmp mptcp = SCMP_A2(SCMP_CMP_EQ, IPPROTO_MPTCP);
    rule(socket, refuse, 1, &mptcp);
    const scmp_arg_cmp raw = SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, SOCK_RAW);
    rule(socket, refuse, 1, &raw);
    const scmp_arg_cmp packet = SCMP_A0(SCMP_CMP_EQ, AF_PACKET);
    rule(socket, refuse, 1, &packet);
    // Keystrokes pushed into a terminal, and the console's own controls.
    const int ioctl = ::seccomp_syscall_resolve_name("ioctl");
    for (const unsigned long request :
         {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)}) {
        const scmp_arg_cmp which = SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffUL, request);
        rule(ioctl, refuse, 1, &which);
    }
    if (failed != 0) {
        ::seccomp_release(filter);
        program.error = system_error_text(failed);
        return program;
    }
    const int memory = ::memfd_create("zumli-filter", MFD_CLOEXEC);
    if (memory < 0 || ::seccomp_export_bpf(filter, memory) != 0) {
        program.error = last_system_error_text();
    } else {
        const off_t size = ::lseek(memory, 0, SEEK_END);
        program.bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (size <= 0 || ::pread(memory, program.bytes.data(), program.bytes.size(), 0) != size) {
            program.error = "libseccomp";
            program.bytes.clear();
        }
    }
    if (memory >= 0) ::close(memory);
    ::seccomp_release(filter);
    return program;
}

}  // namespace

SyscallFilterFd command_syscall_filter() {
    static std::once_flag once;
    static Program program;
    std::call_once(once, [] { program = build(); });
    SyscallFilterFd made;
    if (!program.error.empty()) {
        made.error = program.error;
        return made;
    }
    const int fd = ::memfd_create("zumli-filter", MFD_CLOEXEC);
    if (fd < 0) {
        made.error = last_system_error_text();
        return made;
    }
    if (::pwrite(fd, program.bytes.data(), program.bytes.size(), 0) !=
        static_cast<ssize_t>(program.bytes.size())) {
        made.error = last_system_error_text();
        ::close(fd);
        return made;
    }
    made.fd = fd;
    return made;
}

}  // namespace zumli
