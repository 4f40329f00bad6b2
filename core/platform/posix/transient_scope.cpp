#include "core/platform/posix/transient_scope.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zumli {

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
    std::vector<std::string> args = scope_prefix(systemd_run, 64LL << 20, 8);
    args.emplace_back("/bin/true");
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, systemd_run.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zumli
