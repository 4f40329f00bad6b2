// Runs one shell command line as a child process under a time limit, collecting both output streams.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/common/cancel_token.h"

namespace zumli {

// The last bytes of one output stream; `cut` tells that earlier bytes were dropped to bound memory.
struct StreamTail {
    std::string bytes;
    bool cut = false;
};

// How a command is kept from harming the rest of the machine.
struct CommandConfinement {
    // Landlock write confinement where the kernel offers it; false runs every command without it.
    bool landlock = true;
    // Where each command's private temporary folder is made.
    std::filesystem::path temporary_parent;
};

struct ShellRun {
    std::string error;  // a system error text when the process could not be started or watched; else empty
    bool timed_out = false;
    bool cancelled = false;
    int code = 0;  // exit status, or 128 + the signal number when a signal ended it
    StreamTail out;
    StreamTail err;
    int landlock_abi = 0;  // the Landlock ABI the command was confined under; 0 when it was not confined
};

// Runs `/bin/sh -c command` in `directory` with the process's environment, standard input on /dev/null and
// both outputs read concurrently, keeping the last `keep_bytes` of each. The command gets a private temporary
// folder of its own (its TMPDIR, removed afterwards) and, where Landlock is available and `confinement`
// allows it, may write only there and in `directory`. When the shell exits, or when `limit` passes first,
// every process it started is killed, wherever it went (when the limit passed, the output is dropped); the
// call returns once nothing of the command runs any more. Cancelling `cancel` ends the whole tree at once,
// like the limit, and the run reports `cancelled`.
ShellRun run_shell(const std::string& directory, const std::string& command, std::chrono::milliseconds limit,
                   std::size_t keep_bytes, const CommandConfinement& confinement,
                   const CancelToken& cancel = CancelToken());

}  // namespace zumli
