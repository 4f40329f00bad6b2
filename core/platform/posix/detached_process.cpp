#include "core/platform/posix/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zumli {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Runs in a forked child of a multi-threaded process: only async-signal-safe calls from here on.
[[noreturn]] void fail_in_child(int report_fd, int error_number) {
    const char* bytes = reinterpret_cast<const char*>(&error_number);
    std::size_t written = 0;
    while (written < sizeof error_number) {
        const ssize_t n = write(report_fd, bytes + written, sizeof error_number - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    _exit(127);
}

[[noreturn]] void become_program(int report_fd, int null_fd, int descriptor_limit, const char* path,
                                 char* const* argv, char* const* envp) {
    // The program must not inherit signal dispositions or a blocked mask from whatever thread forked it.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    for (int target = 0; target <= 2; ++target) {
        if (dup2(null_fd, target) < 0) fail_in_child(report_fd, errno);
    }
    // Descriptors the app opened without close-on-exec (sockets, files) stay out of the program.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < descriptor_limit; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    execve(path, argv, envp);
    fail_in_child(report_fd, errno);
}

}  // namespace

int launch_detached(const DetachedLaunch& launch) {
    // Everything the children need is prepared before forking: they may not allocate.
    std::vector<std::string> argument_storage;
    argument_storage.push_back(launch.executable);
    argument_storage.insert(argument_storage.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argument_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment_storage;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : launch.environment) {
            if (variable.size() > name.size() && variable.substr(0, name.size()) == name &&
                variable[name.size()] == '=') {
                replaced = true;
            }
        }
        if (!replaced) environment_storage.emplace_back(variable);
    }
    for (const auto& [name, value] : launch.environment) environment_storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : environment_storage) envp.push_back(variable.data());
    envp.push_back(nullptr);

    struct rlimit limits {};
    int descriptor_limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limits) == 0 && limits.rlim_cur != RLIM_INFINITY) {
        descriptor_limit = static_cast<int>(limits.rlim_cur < 65536 ? limits.rlim_cur : 65536);
    }

    FileDescriptor null_device(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_device.get() < 0) return errno;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return errno;
    FileDescriptor report_read(pipe_ends[0]);
    FileDescriptor report_write(pipe_ends[1]);

    // Double fork: the middle child starts a new session, forks the program and exits at once, so the program
    // is adopted by the system (or the session's subreaper) and never becomes a zombie of this process.
    const pid_t middle = fork();
    if (middle < 0) return errno;
    if (middle == 0) {
        if (setsid() < 0) fail_in_child(report_write.get(), errno);
        const pid_t program = fork();
        if (program < 0) fail_in_child(report_write.get(), errno);
        if (program == 0) {
            become_program(report_write.get(), null_device.get(), descriptor_limit, argv[0], argv.data(),
                           envp.data());
        }
        _exit(0);
    }
    report_write.reset();
    int status = 0;
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }

    // The report pipe closes without data when the program's exec succeeded.
    int reported = 0;
    std::size_t received = 0;
    char* bytes = reinterpret_cast<char*>(&reported);
    while (received < sizeof reported) {
        const ssize_t n = read(report_read.get(), bytes + received, sizeof reported - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    if (received == sizeof reported) return reported == 0 ? EIO : reported;
    if (received != 0) return EIO;
    return 0;
}

}  // namespace zumli
