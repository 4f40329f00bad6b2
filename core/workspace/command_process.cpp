#include "core/workspace/command_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/common/system_error.h"
#include "core/workspace/confined_fs.h"

extern char** environ;

namespace zumli {
namespace {

using Clock = std::chrono::steady_clock;

// Appends to a bounded tail: the buffer may grow to twice the kept size before it is trimmed, so trimming is
// amortized over many reads.
void append_tail(StreamTail& tail, const char* data, std::size_t size, std::size_t keep) {
    tail.bytes.append(data, size);
    if (tail.bytes.size() > 2 * keep) {
        tail.bytes.erase(0, tail.bytes.size() - keep);
        tail.cut = true;
    }
}

void finish_tail(StreamTail& tail, std::size_t keep) {
    if (tail.bytes.size() > keep) {
        tail.bytes.erase(0, tail.bytes.size() - keep);
        tail.cut = true;
    }
}

// The started shell: killed with its whole group and reaped unless the run has reaped it already.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) {
            kill_group();
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The shell is never reaped before the end, so its id still names the group and cannot be reused.
    void kill_group() const { ::kill(-pid_, SIGKILL); }
    void reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    pid_t pid_;
};

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

// Reads what the pipe holds now. Returns 0, or errno on a read failure; closes the pipe at its end.
int drain(UniqueFd& pipe, StreamTail& tail, std::size_t keep, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
        if (got > 0) {
            append_tail(tail, buffer.data(), static_cast<std::size_t>(got), keep);
            continue;
        }
        if (got == 0) {
            pipe.reset();
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno;
    }
}

// Looks at the shell's exit without reaping it. Returns 0, or errno when the wait itself fails.
int check_exit(pid_t pid, bool& exited, int& code) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == EINTR ? 0 : errno;
    }
    if (info.si_pid != pid) return 0;
    exited = true;
    code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return 0;
}

}  // namespace

ShellRun run_shell(const std::string& directory, const std::string& command, std::chrono::milliseconds limit,
                   std::size_t keep_bytes, const CancelToken& cancel) {
    ShellRun run;
    if (cancel.cancelled()) {
        run.cancelled = true;
        return run;
    }
    // A NUL byte cannot cross into the program's arguments without silently cutting them.
    if (directory.find('\0') != std::string::npos || command.find('\0') != std::string::npos) {
        run.error = system_error_text(EINVAL);
        return run;
    }
    UniqueFd out_read, out_write, err_read, err_write;
    if (int error = make_pipe(out_read, out_write);
        error != 0 || (error = make_pipe(err_read, err_write)) != 0) {
        run.error = system_error_text(error);
        return run;
    }

    SpawnSetup setup;
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
    // Nothing else of ours (sockets, other runs' pipes) goes to the command or to what it leaves running.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    ::posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string shell = "/bin/sh";
    std::string dash_c = "-c";
    std::string line = command;
    char* argv[] = {shell.data(), dash_c.data(), line.data(), nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (const int error =
            ::posix_spawn(&pid, shell.c_str(), &setup.actions, &setup.attributes, argv, environ)) {
        run.error = system_error_text(error);
        return run;
    }
    Child child(pid);
    out_write.reset();
    err_write.reset();
    const auto deadline = start + limit;

    // A cancel from another thread writes to this pipe, which wakes the wait below at once.
    UniqueFd wake_read, wake_write;
    if (const int error = make_pipe(wake_read, wake_write)) {
        run.error = system_error_text(error);
        return run;
    }
    const CancelCallback wake = cancel.on_cancel([fd = wake_write.get()] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    });

    // A descriptor that becomes readable when the shell exits; without one, the wait falls back to ticks.
    const UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool exited = false;
    std::vector<char> buffer(65536);
    for (;;) {
        if (!exited) {
            if (const int error = check_exit(pid, exited, run.code)) {
                run.error = system_error_text(error);
                return run;
            }
        }
        // Completion is looked at before the deadline: a run that has finished wins even when late.
        if (exited && !out_read.valid() && !err_read.valid()) break;
        if (cancel.cancelled()) {
            child.kill_group();
            child.reap();
            run.cancelled = true;
            run.out = {};
            run.err = {};
            return run;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            child.kill_group();
            child.reap();
            run.timed_out = true;
            run.out = {};
            run.err = {};
            return run;
        }

        std::vector<pollfd> watched;
        if (out_read.valid()) watched.push_back({out_read.get(), POLLIN, 0});
        if (err_read.valid()) watched.push_back({err_read.get(), POLLIN, 0});
        if (!exited && exit_fd.valid()) watched.push_back({exit_fd.get(), POLLIN, 0});
        watched.push_back({wake_read.get(), POLLIN, 0});
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (!exited && !exit_fd.valid()) wait = std::min(wait, std::chrono::milliseconds(20));
        if (::poll(watched.data(), watched.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            run.error = last_system_error_text();
            return run;
        }
        for (const pollfd& item : watched) {
            if (item.revents == 0 || item.fd == wake_read.get()) continue;
            int error = 0;
            if (out_read.valid() && item.fd == out_read.get())
                error = drain(out_read, run.out, keep_bytes, buffer);
            if (err_read.valid() && item.fd == err_read.get())
                error = drain(err_read, run.err, keep_bytes, buffer);
            if (error != 0) {
                run.error = system_error_text(error);
                return run;
            }
        }
    }
    child.reap();
    finish_tail(run.out, keep_bytes);
    finish_tail(run.err, keep_bytes);
    return run;
}

}  // namespace zumli
