/*
 * Builds the systemd-run prefix that runs a command in a transient user scope under memory and
 * task limits. It also tests whether such a scope can be made, by running /bin/true inside one.
 */
#include "core/platform/posix/transient_scope.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/posix/quiet_spawn.h"

namespace zumli {

// Limits of 0 or less are left out. For example, memory 1048576 and tasks 0 give systemd-run
// --user --scope --quiet --collect -p MemoryMax=1048576 -p MemorySwapMax=0 --.
std::vector<std::string> scope_prefix(const std::string& systemd_run, long long memory_bytes,
                                      long long tasks) {
    std::vector<std::string> args = {systemd_run, "--user", "--scope", "--quiet", "--collect"};
    if (memory_bytes > 0) {
        args.insert(args.end(), {"-p", "MemoryMax=" + std::to_string(memory_bytes), "-p", "MemorySwapMax=0"});
    }
    if (tasks > 0) args.insert(args.end(), {"-p", "TasksMax=" + std::to_string(tasks)});
    args.emplace_back("--");
    return args;
}

bool user_scope_works(const std::string& systemd_run) {
    if (systemd_run.empty() || ::access(systemd_run.c_str(), X_OK) != 0) return false;
    // Both kinds of limit are set, so a manager that refuses either property fails the test.
    std::vector<std::string> args = scope_prefix(systemd_run, 64LL << 20, 8);
    args.emplace_back("/bin/true");
    pid_t pid = -1;
    if (quiet_spawn(args, -1, {}, pid) != 0) return false;
    const int status = wait_for_exit(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zumli
