/*
 * Starts a program through posix_spawn with its input and output on /dev/null, its errors on the
 * caller's descriptor or /dev/null, and the chosen descriptors kept open, while wait_for_exit
 * collects its wait status.
 */
#include "core/platform/posix/quiet_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zumli {

int quiet_spawn(const std::vector<std::string>& arguments, int error_fd, const std::vector<int>& handed_on,
                pid_t& pid) {
    if (arguments.empty()) return EINVAL;
    std::vector<char*> argv;
    // The pointers borrow each string's buffer, so `arguments` must stay alive and unchanged until
    // posix_spawn returns.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (error_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Duplicating a descriptor onto itself clears its close-on-exec flag in the child only.
    for (const int fd : handed_on) posix_spawn_file_actions_adddup2(&actions, fd, fd);
    // There is no PATH search, so the first argument must be the program's path. The result is 0
    // or an errno value, never -1.
    const int spawned =
        ::posix_spawn(&pid, arguments.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    // Only EINTR is retried, and any other failure returns the initial status of 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace zumli
