// Runs one shell command line as a child process under a time limit, collecting both output streams.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/common/cancel_token.h"

namespace zumli {

// The last bytes of one output stream; `cut` tells that earlier bytes were dropped to bound memory.
struct StreamTail {
    std::string bytes;
    bool cut = false;
};

struct ShellRun {
    std::string error;  // a system error text when the process could not be started or watched; else empty
    bool timed_out = false;
    bool cancelled = false;
    int code = 0;  // exit status, or 128 + the signal number when a signal ended it
    StreamTail out;
    StreamTail err;
};

// Runs `/bin/sh -c command` in `directory` with the process's environment, standard input on /dev/null and
// both outputs read concurrently, keeping the last `keep_bytes` of each. The shell leads its own process
// group; when `limit` passes first the whole group is killed and the output dropped. The call returns once
// the shell has exited and both outputs are closed (a background program holding them keeps the call
// waiting), or at the limit; no child of ours is left unreaped. Cancelling `cancel` kills the group at once,
// like the limit, and the run reports `cancelled`.
ShellRun run_shell(const std::string& directory, const std::string& command, std::chrono::milliseconds limit,
                   std::size_t keep_bytes, const CancelToken& cancel = CancelToken());

}  // namespace zumli
