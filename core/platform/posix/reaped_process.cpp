#include "core/platform/posix/reaped_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "core/platform/posix/landlock.h"

namespace zumli {
namespace {

// Everything between the fork and the program's exec runs in a copy of a multi-threaded process: only
// system calls, no allocation, no lock. All of it is prepared before the fork.
struct Plan {
    const char* executable;
    char* const* argv;
    char* const* envp;
    const char* directory;
    int output_fd;
    int error_fd;
    int confinement_fd;
    bool confinement_inherited;
    long long memory_bytes;
    int handed_on[kMaxHandedOn];
    int handed_on_count;
    int control_fd;  // read end: its end of file tells the reaper to stop
    int report_fd;   // write end: the reaper's one report, just before it exits
};

// What the reaper writes to the caller when it is done.
struct Report {
    std::int32_t step = 0;
    std::int32_t error = 0;
    std::int32_t status = 0;
};

// What the program's child writes when a step before its exec fails.
struct StepFailure {
    std::int32_t step = 0;
    std::int32_t error = 0;
};

void write_fully(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

ssize_t read_fully(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = ::read(fd, bytes + got, size - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return -1;
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
    }
    return static_cast<ssize_t>(got);
}

void close_range_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    // Kernels before 5.9: one by one, up to the descriptor limit.
    rlimit limit{};
    unsigned top = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        top = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1U << 20));
    }
    for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up, except the `count` ones in `kept` (sorted in place).
void close_all_but(int* kept, int count) {
    std::sort(kept, kept + count);
    unsigned next = 3;
    for (int i = 0; i < count; ++i) {
        if (kept[i] < static_cast<int>(next)) continue;
        close_range_from(next, static_cast<unsigned>(kept[i]) - 1);
        next = static_cast<unsigned>(kept[i]) + 1;
    }
    close_range_from(next, ~0U);
}

int status_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 0;
}

// Writes the decimal digits of `value` at `out`; returns the end.
char* put_number(char* out, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Calls `on_number` for each decimal number in the text read from `fd` (numbers may straddle reads).
template <typename OnNumber>
void for_each_number(int fd, OnNumber on_number) {
    char buffer[4096];
    long value = -1;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                value = (value < 0 ? 0 : value * 10) + (buffer[i] - '0');
            } else if (value >= 0) {
                on_number(value);
                value = -1;
            }
        }
    }
    if (value >= 0) on_number(value);
}

// The parent process id in /proc/PID/stat, or -1.
long parent_of(const char* pid_name) {
    char path[64] = "/proc/";
    char* end = path + 6;
    while (*pid_name != '\0' && end < path + 40) *end++ = *pid_name++;
    const char tail[] = "/stat";
    for (char c : tail) *end++ = c;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = read_fully(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    // "PID (name) S PPID …": the name may hold anything, so the fields start after the last ')'.
    ssize_t close_paren = got - 1;
    while (close_paren >= 0 && text[close_paren] != ')') --close_paren;
    if (close_paren < 0 || close_paren + 4 >= got) return -1;
    long parent = 0;
    for (ssize_t i = close_paren + 4; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        parent = parent * 10 + (text[i] - '0');
    }
    return parent;
}

// Sends SIGKILL to every child of this (single-threaded) process. Returns how many were found.
int kill_children(pid_t self) {
    int found = 0;
    char path[64] = "/proc/self/task/";
    char* end = put_number(path + 16, self);
    const char tail[] = "/children";
    for (char c : tail) *end++ = c;
    const int listing = ::open(path, O_RDONLY | O_CLOEXEC);
    if (listing >= 0) {
        for_each_number(listing, [&](long pid) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ++found;
        });
        ::close(listing);
        return found;
    }
    // Kernels without the children listing: look at every process's parent.
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    alignas(8) char entries[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (got <= 0) break;
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            if (parent_of(entry->d_name) != self) continue;
            long pid = 0;
            for (const char* c = entry->d_name; *c != '\0'; ++c) pid = pid * 10 + (*c - '0');
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ++found;
        }
    }
    ::close(proc);
    return found;
}

// Kills and reaps everything below this process. The program's status is kept when it is reaped here.
void end_everything(pid_t self, pid_t program, bool& program_reaped, int& program_status) {
    if (!program_reaped) ::kill(-program, SIGKILL);
    for (;;) {
        const int found = kill_children(self);
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, found > 0 ? 0 : WNOHANG);
        if (reaped > 0) {
            if (reaped == program) {
                program_reaped = true;
                program_status = status;
            }
            continue;
        }
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped < 0) return;  // ECHILD: nothing is left
        // Children exist that the listing did not show yet (just reparented): look again shortly.
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

[[noreturn]] void run_program(const Plan& plan, int failure_fd, int null_fd) {
    auto fail = [failure_fd](LaunchStep step, int error) {
        const StepFailure failure{static_cast<std::int32_t>(step), error};
        write_fully(failure_fd, &failure, sizeof failure);
        ::_exit(127);
    };
    // A session of its own: no controlling terminal to open or push keystrokes into, and a new anonymous
    // session keyring, so no key of the user's session reaches the program (where the kernel has keyrings).
    ::setsid();
    ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
    if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(plan.output_fd, STDOUT_FILENO) < 0 ||
        ::dup2(plan.error_fd, STDERR_FILENO) < 0) {
        fail(LaunchStep::reaper, errno);
    }
    if (::chdir(plan.directory) != 0) fail(LaunchStep::directory, errno);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.memory_bytes > 0) {
        const rlimit memory{static_cast<rlim_t>(plan.memory_bytes), static_cast<rlim_t>(plan.memory_bytes)};
        if (::setrlimit(RLIMIT_DATA, &memory) != 0) fail(LaunchStep::confinement, errno);
    }
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (plan.confinement_fd >= 0 && plan.confinement_inherited) {
        if (::fcntl(plan.confinement_fd, F_SETFD, 0) != 0) fail(LaunchStep::confinement, errno);
    } else if (plan.confinement_fd >= 0) {
        if (const int error = enforce_write_confinement(plan.confinement_fd))
            fail(LaunchStep::confinement, error);
    }
    for (int i = 0; i < plan.handed_on_count; ++i) {
        if (::fcntl(plan.handed_on[i], F_SETFD, 0) != 0) fail(LaunchStep::confinement, errno);
    }
    // Only the three streams, the failure pipe (closed by the exec) and the handed-on descriptors go on.
    int kept[2 + kMaxHandedOn] = {failure_fd, plan.confinement_inherited ? plan.confinement_fd : failure_fd};
    for (int i = 0; i < plan.handed_on_count; ++i) kept[2 + i] = plan.handed_on[i];
    close_all_but(kept, 2 + plan.handed_on_count);
    ::execve(plan.executable, plan.argv, plan.envp);
    fail(LaunchStep::exec, errno);
    ::_exit(127);
}

[[noreturn]] void run_reaper(const Plan& plan) {
    Report report;
    auto give_up = [&](int error) {
        report.step = static_cast<std::int32_t>(LaunchStep::reaper);
        report.error = error;
        write_fully(plan.report_fd, &report, sizeof report);
        ::_exit(0);
    };
    int kept[5 + kMaxHandedOn] = {plan.output_fd, plan.error_fd, plan.confinement_fd, plan.control_fd,
                                  plan.report_fd};
    for (int i = 0; i < plan.handed_on_count; ++i) kept[5 + i] = plan.handed_on[i];
    close_all_but(kept, 5 + plan.handed_on_count);
    // Out of the window's process group (a terminal's Ctrl+C is not ours to get), and with default signal
    // handling rather than the application's handlers; a vanished caller must not kill us through SIGPIPE.
    ::setpgid(0, 0);
    struct sigaction action {};
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
        action.sa_handler = signal_number == SIGPIPE ? SIG_IGN : SIG_DFL;
        ::sigaction(signal_number, &action, nullptr);
    }
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &child_signal, nullptr);
    const int child_events = ::signalfd(-1, &child_signal, SFD_NONBLOCK | SFD_CLOEXEC);
    if (child_events < 0) give_up(errno);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) give_up(errno);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) give_up(errno);
    int failure_pipe[2];
    if (::pipe2(failure_pipe, O_CLOEXEC) != 0) give_up(errno);

    const pid_t self = ::getpid();
    const pid_t program = ::_Fork();
    if (program < 0) give_up(errno);
    if (program == 0) {
        ::close(failure_pipe[0]);
        ::close(child_events);
        ::close(plan.control_fd);
        ::close(plan.report_fd);
        run_program(plan, failure_pipe[1], null_fd);
    }
    ::close(failure_pipe[1]);
    ::close(null_fd);
    ::close(plan.output_fd);
    ::close(plan.error_fd);
    if (plan.confinement_fd >= 0) ::close(plan.confinement_fd);
    for (int i = 0; i < plan.handed_on_count; ++i) ::close(plan.handed_on[i]);

    // End of file here means the exec happened.
    StepFailure failure;
    if (read_fully(failure_pipe[0], &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
        report.step = failure.step;
        report.error = failure.error;
    }
    ::close(failure_pipe[0]);

    bool program_reaped = false;
    int program_status = 0;
    for (bool watching = true; watching && !program_reaped;) {
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
            if (reaped < 0 && errno == EINTR) continue;
            if (reaped <= 0) break;
            if (reaped == program) {
                program_reaped = true;
                program_status = status;
            }
        }
        if (program_reaped) break;
        pollfd watched[] = {{child_events, POLLIN, 0}, {plan.control_fd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) {
            signalfd_siginfo info;
            while (::read(child_events, &info, sizeof info) > 0) {
            }
        }
        if (watched[1].revents != 0) watching = false;
    }
    end_everything(self, program, program_reaped, program_status);
    report.status = status_code(program_status);
    write_fully(plan.report_fd, &report, sizeof report);
    ::_exit(0);
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ReapedProcess::~ReapedProcess() {
    if (reaper_ > 0) {
        stop();
        finish();
    }
}

int ReapedProcess::start(const ReapedLaunch& launch) {
    const std::vector<char*> argv = pointers_to(launch.arguments);
    const std::vector<char*> envp = pointers_to(launch.environment);
    if (launch.handed_on.size() > static_cast<std::size_t>(kMaxHandedOn)) return EINVAL;
    int control[2];
    int report[2];
    if (::pipe2(control, O_CLOEXEC) != 0) return errno;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(control[0]);
        ::close(control[1]);
        return error;
    }
    Plan plan{launch.executable.c_str(),
              argv.data(),
              envp.data(),
              launch.directory.c_str(),
              launch.output_fd,
              launch.error_fd,
              launch.confinement_fd,
              launch.confinement_inherited,
              launch.memory_bytes,
              {-1, -1, -1, -1},
              0,
              control[0],
              report[1]};
    for (const int fd : launch.handed_on) {
        if (fd >= 0) plan.handed_on[plan.handed_on_count++] = fd;
    }
    const pid_t pid = ::_Fork();
    if (pid == 0) run_reaper(plan);
    const int error = pid < 0 ? errno : 0;
    ::close(control[0]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(control[1]);
        ::close(report[0]);
        return error;
    }
    reaper_ = pid;
    control_fd_ = control[1];
    report_fd_ = report[0];
    return 0;
}

void ReapedProcess::stop() {
    if (control_fd_ >= 0) {
        ::close(control_fd_);
        control_fd_ = -1;
    }
}

ReapedExit ReapedProcess::finish() {
    ReapedExit exit;
    if (reaper_ <= 0) return exit;
    // A stopped reaper kills and reaps at once; one stuck in the kernel is killed itself after a while.
    if (control_fd_ < 0) {
        pollfd done{report_fd_, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&done, 1, 10'000)) < 0 && errno == EINTR) {
        }
        if (ready == 0) ::kill(reaper_, SIGKILL);
    }
    Report report;
    const bool complete =
        read_fully(report_fd_, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    int status = 0;
    while (::waitpid(reaper_, &status, 0) < 0 && errno == EINTR) {
    }
    reaper_ = -1;
    stop();
    ::close(report_fd_);
    report_fd_ = -1;
    if (!complete) {
        exit.lost = true;
        return exit;
    }
    exit.failed_step = static_cast<LaunchStep>(report.step);
    exit.error = report.error;
    exit.status = report.status;
    return exit;
}

}  // namespace zumli
