// Runs one shell command line as a child process under a time limit, collecting both output streams.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/cancel_token.h"

namespace zumli {

// The last bytes of one output stream; `cut` tells that earlier bytes were dropped to bound memory.
struct StreamTail {
    std::string bytes;
    bool cut = false;
};

// Whether bubblewrap works here, found out once by the first command that needs to know; and whether the
// user's service manager makes memory-capped scopes, likewise.
struct NamespaceCheck {
    std::once_flag once;
    bool works = false;
    std::once_flag scope_once;
    bool scope = false;
};

// The memory cap of one guest, all its processes together: 2 GiB, or half the machine when that is less
// (2 GiB when the machine's memory is unknown).
inline long long guest_memory_cap(long long machine_bytes) {
    constexpr long long kCap = 2LL << 30;
    return machine_bytes > 0 && machine_bytes / 2 < kCap ? machine_bytes / 2 : kCap;
}

// Without a scope, each process gets half the cap and a guest at most this many processes: a bound on their
// product (32 caps), looser than a scope's, but a bound.
inline constexpr long long kLimitedProcesses = 64;

// How a command is kept from harming the rest of the machine, in layers: its own namespaces (bubblewrap),
// a Landlock ruleset inside them, and resource limits.
struct CommandConfinement {
    // Landlock where the kernel offers it; false runs every command without it (and without namespaces).
    bool landlock = true;
    // bubblewrap namespaces where they work here; false runs commands under Landlock alone.
    bool namespaces = true;
    // Above 0: no Landlock ABI above this one is used (tests show an older kernel with it).
    int landlock_abi_cap = 0;
    // Where each command's private temporary folder is made.
    std::filesystem::path temporary_parent;
    std::string bubblewrap;             // the bwrap executable; empty when there is none
    std::string guest;                  // the helper run inside the namespaces; empty when it was not found
    std::string home;                   // the user's home folder, hidden from commands
    std::vector<std::string> readable;  // shown read-only inside (tool folders, the user's own list)
    std::vector<std::string> hidden;    // the app's own folders, never shown
    std::string pasta;           // passt's pasta, which gives a guest its web; empty when there is none
    std::string systemd_run;     // puts a guest in a memory-capped scope; empty when there is none
    bool web = true;             // commands may reach the web (ports 80 and 443) where it can be limited
    long long memory_bytes = 0;  // the whole guest's memory cap (see CommandMemory), or 0
    long long processes = 0;     // the command's process count limit inside its namespaces, or 0
    long long tmp_bytes = 0;     // the size of the guest's in-memory /tmp, or 0 for the default
    // false: no system call filter in the guest (only the start benchmark, to measure what it costs).
    bool syscall_filter = true;
    std::shared_ptr<NamespaceCheck> check = std::make_shared<NamespaceCheck>();
};

// What a command's network is: the web only, none at all, or everything (nothing could limit it).
enum class CommandNetwork { web, off, open };

// How a command's memory is capped: one cap for the whole guest (a scope of the user's service manager),
// resource limits per process (a share of the cap each, and fewer processes), or not at all.
enum class CommandMemory { scope, limits, none };

// The layers that apply to commands under a confinement on this machine.
struct SandboxLayers {
    bool namespaces = false;
    int landlock_abi = 0;  // 0: no Landlock
    CommandNetwork network = CommandNetwork::open;
    CommandMemory memory = CommandMemory::none;

    // "namespaces+landlock", "namespaces", "landlock" or "none".
    std::string name() const;
    // Every layer applies: the command may run without the user's approval.
    bool complete() const { return namespaces && landlock_abi > 0; }
};

SandboxLayers sandbox_layers(const CommandConfinement& confinement);

// Whether a guest starts here in the very layout a command gets (its hidden home, its private /tmp, its
// own network namespace, the helper where the guest looks for it), with a private folder and a work folder
// of its own.
bool guest_starts(const CommandConfinement& confinement);

// "web", "off" or "open".
std::string network_name(CommandNetwork network);

// "scope", "limits" or "none".
std::string memory_name(CommandMemory memory);

struct ShellRun {
    std::string error;  // a system error text when the process could not be started or watched; else empty
    bool timed_out = false;
    bool cancelled = false;
    int code = 0;  // exit status, or 128 + the signal number when a signal ended it
    StreamTail out;
    StreamTail err;
    SandboxLayers layers;  // what confined the command
};

// Runs `/bin/sh -c command` in `directory` with a clean environment (PATH, HOME, LANG, LC_*, TERM, USER,
// SHELL, TMPDIR), standard input on /dev/null, no controlling terminal, and both outputs read concurrently,
// keeping the last `keep_bytes` of each. The command gets a private temporary folder of its own (its TMPDIR,
// removed afterwards) and, in the layers `confinement` allows and this machine offers, sees the system
// read-only, its home hidden, and may write only there and in `directory`. When the shell exits, or when
// `limit` passes first, every process it started is killed, wherever it went (when the limit passed, the
// output is dropped); the call returns once nothing of the command runs any more. Cancelling `cancel` ends
// the whole tree at once, like the limit, and the run reports `cancelled`.
ShellRun run_shell(const std::string& directory, const std::string& command, std::chrono::milliseconds limit,
                   std::size_t keep_bytes, const CommandConfinement& confinement,
                   const CancelToken& cancel = CancelToken());

}  // namespace zumli
