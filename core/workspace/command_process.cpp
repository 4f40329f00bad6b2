#include "core/workspace/command_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/common/system_error.h"
#include "core/common/utf8.h"
#include "core/platform/posix/command_syscall_filter.h"
#include "core/platform/posix/fd_io.h"
#include "core/platform/posix/landlock.h"
#include "core/platform/posix/pasta_network.h"
#include "core/platform/posix/private_files.h"
#include "core/platform/posix/reaped_process.h"
#include "core/platform/posix/transient_scope.h"
#include "core/workspace/command_guest.h"
#include "core/workspace/confined_fs.h"

extern char** environ;

namespace zumli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTemporaryFolderFailed =
    "Impossible de créer le dossier temporaire de la commande : ";
constexpr std::string_view kConfinementFailed = "Impossible d'isoler la commande : ";
constexpr std::string_view kGuestNotStarted =
    "L'environnement isolé des commandes n'a pas pu démarrer, la commande n'a pas été lancée : ";
constexpr std::string_view kReaperLost =
    "La surveillance de la commande s'est arrêtée de façon inattendue : des programmes qu'elle a lancés "
    "peuvent tourner encore.";

// Why the command never ran (or why what it started could not be watched to the end); empty when it ran.
std::string launch_failure(const ReapedExit& exit) {
    if (exit.lost) return std::string(kReaperLost);
    switch (exit.failed_step) {
        case LaunchStep::none:
            return {};
        case LaunchStep::confinement:
            return std::string(kConfinementFailed) + system_error_text(exit.error);
        case LaunchStep::reaper:
        case LaunchStep::directory:
        case LaunchStep::exec:
            return system_error_text(exit.error);
    }
    return system_error_text(exit.error);
}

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

// The command's own temporary folder, removed with what the command left in it.
class PrivateTemporaryFolder {
  public:
    explicit PrivateTemporaryFolder(const std::filesystem::path& parent) {
        PrivateFolder made = create_private_folder(parent, "zumli-command-");
        path_ = std::move(made.path);
        error_ = made.error;
    }
    ~PrivateTemporaryFolder() {
        if (path_.empty()) return;
        // What cannot be removed stays in the system's temporary folder, which the system cleans.
        const UniqueFd parent(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.valid()) remove_tree(parent.get(), path_.filename().string());
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int error() const { return error_; }

  private:
    std::filesystem::path path_;
    int error_ = 0;
};

// The few variables a command needs; nothing of the desktop session (its bus, display, agent sockets).
// `home`, when known, is the HOME the command gets (the one whose tool folders it is shown).
std::vector<std::string> command_environment(const std::string& temporary, const std::string& home) {
    std::vector<std::string> environment;
    bool has_path = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view item(*entry);
        const std::string_view name = item.substr(0, item.find('='));
        if (name == "HOME" && !home.empty()) continue;
        if (name == "PATH" || name == "HOME" || name == "LANG" || name == "TERM" || name == "USER" ||
            name == "SHELL" || (name.starts_with("LC_") && name.size() > 3)) {
            has_path = has_path || name == "PATH";
            environment.emplace_back(item);
        }
    }
    if (!has_path) environment.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
    if (!home.empty()) environment.push_back("HOME=" + home);
    environment.push_back("TMPDIR=" + temporary);
    return environment;
}

// Inside namespaces the command's private folder holds its /tmp and a stand-in for its home folder.
std::string guest_tmp(const std::string& private_folder) {
    return private_folder + "/tmp";
}
std::string guest_home(const std::string& private_folder) {
    return private_folder + "/home";
}

std::string guest_gitconfig(const std::string& private_folder) {
    return private_folder + "/gitconfig";
}

// The user's name and e-mail from ~/.gitconfig's [user] section, and nothing else of it (no credential
// helper, token or rewritten address).
std::string identity_of_gitconfig(const std::string& home) {
    const UniqueFd file(::open((home + "/.gitconfig").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return {};
    std::string text;
    if (read_all(file.get(), 65536, text) != 0) return {};
    std::string identity;
    bool in_user = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.starts_with("[")) {
            in_user = line.starts_with("[user]");
            continue;
        }
        if (in_user && (line.starts_with("name") || line.starts_with("email")))
            identity += "\t" + std::string(line) + "\n";
    }
    return identity.empty() ? std::string() : "[user]\n" + identity;
}

int make_guest_folders(const std::string& private_folder, const std::string& home) {
    if (::mkdir(guest_tmp(private_folder).c_str(), 0700) != 0 ||
        ::mkdir(guest_home(private_folder).c_str(), 0700) != 0) {
        return errno;
    }
    const std::string identity = home.empty() ? std::string() : identity_of_gitconfig(home);
    if (!identity.empty()) {
        const UniqueFd file(
            ::open(guest_gitconfig(private_folder).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file.valid()) return errno;
        if (const int error = write_all(file.get(), identity)) return error;
    }
    return 0;
}

// The one layout of every guest, the availability probe's included.
GuestLayout guest_layout(const CommandConfinement& confinement, const std::string& work,
                         const std::string& private_folder) {
    GuestLayout layout;
    layout.bubblewrap = confinement.bubblewrap;
    layout.guest = confinement.guest;
    layout.work = work;
    layout.temporary = guest_tmp(private_folder);
    layout.home = confinement.home;
    layout.home_stand_in = guest_home(private_folder);
    layout.readable = confinement.readable;
    layout.hidden = confinement.hidden;
    layout.processes = confinement.processes;
    layout.tmp_bytes = confinement.tmp_bytes;
    if (::access(guest_gitconfig(private_folder).c_str(), R_OK) == 0)
        layout.gitconfig_stand_in = guest_gitconfig(private_folder);
    return layout;
}

// What the helper told through its status pipe: empty when it started and confined the command; otherwise
// why the command was not run.
std::string guest_failure(int status_fd, const std::string& error_output, std::string told) {
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(status_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || told.size() > 4096) break;
        told.append(buffer, static_cast<std::size_t>(got));
    }
    if (told.empty()) {
        // bubblewrap ended before the helper ran: its own message says why.
        std::string why = error_output.substr(0, error_output.find('\n'));
        if (why.empty()) why = "raison inconnue";
        return std::string(kGuestNotStarted) + decode_utf8_lenient(why.substr(0, 500));
    }
    if (told.size() > 1) return std::string(kConfinementFailed) + decode_utf8_lenient(told.substr(1, 500));
    return {};
}

bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Everything a command's process starts with, made before it starts: the layers that apply, the Landlock
// ruleset, the system call filter, the pipes the guest tells through or waits on, and the launch itself.
struct PreparedRun {
    SandboxLayers layers;
    WriteConfinement rules;
    UniqueFd filter_fd;
    UniqueFd status_read, status_write;  // the helper says it started, or why it could not
    UniqueFd info_read, info_write;      // bubblewrap tells the guest's process id (the web only)
    UniqueFd wait_read, wait_write;      // the helper waits here until the network is up (the web only)
    ReapedLaunch launch;
};

// Prepares `/bin/sh -c command` in `directory` under `confinement`, writing its outputs to `output_fd` and
// `error_fd`. Returns an empty string, or why the command cannot run.
std::string prepare_run(PreparedRun& prepared, const std::string& directory, const std::string& command,
                        const std::string& private_folder, const CommandConfinement& confinement,
                        int output_fd, int error_fd) {
    prepared.layers = sandbox_layers(confinement);
    const SandboxLayers& layers = prepared.layers;
    if (layers.namespaces) {
        if (const int error = make_guest_folders(private_folder, confinement.home))
            return std::string(kTemporaryFolderFailed) + system_error_text(error);
    }
    if (layers.landlock_abi > 0) {
        // The TCP filter stays a second layer behind the guest's own network: the web's ports only.
        const TcpRule tcp = layers.network == CommandNetwork::web ? TcpRule::web : TcpRule::none;
        // Inside namespaces /tmp is the guest's own, which its helper adds; the home's stand-in stays
        // read-only, so nothing written beside the work folder lands in a throwaway view.
        std::vector<std::string> writable = {directory};
        if (!layers.namespaces) writable.push_back(private_folder);
        if (const int error = prepared.rules.prepare(writable, tcp, layers.landlock_abi))
            return std::string(kConfinementFailed) + system_error_text(error);
    }
    const bool web = layers.namespaces && layers.network == CommandNetwork::web;
    if (layers.namespaces) {
        int error = make_pipe(prepared.status_read, prepared.status_write);
        if (error == 0 && web) error = make_pipe(prepared.info_read, prepared.info_write);
        if (error == 0 && web) error = make_pipe(prepared.wait_read, prepared.wait_write);
        if (error != 0) return system_error_text(error);
    }

    ReapedLaunch& launch = prepared.launch;
    const std::vector<std::string> shell = {"/bin/sh", "-c", command};
    launch.directory = directory;
    launch.output_fd = output_fd;
    launch.error_fd = error_fd;
    launch.confinement_fd = prepared.rules.fd();
    long long processes = confinement.processes;
    launch.memory_bytes = confinement.memory_bytes;
    if (layers.memory == CommandMemory::limits) {
        launch.memory_bytes = confinement.memory_bytes / 2;
        processes = processes > 0 ? std::min(processes, kLimitedProcesses) : kLimitedProcesses;
    }
    if (!layers.namespaces) {
        launch.executable = "/bin/sh";
        launch.arguments = shell;
        launch.environment = command_environment(private_folder, confinement.home);
        return {};
    }
    GuestLayout layout = guest_layout(confinement, directory, private_folder);
    layout.processes = processes;
    layout.ruleset_fd = prepared.rules.fd();
    layout.status_fd = prepared.status_write.get();
    layout.info_fd = prepared.info_write.get();
    layout.wait_fd = prepared.wait_read.get();
    launch.handed_on = {prepared.status_write.get()};
    if (confinement.syscall_filter) {
        SyscallFilterFd filter = command_syscall_filter();
        if (filter.fd < 0) return std::string(kConfinementFailed) + filter.error;
        prepared.filter_fd = UniqueFd(filter.fd);
        layout.seccomp_fd = prepared.filter_fd.get();
        launch.handed_on.push_back(prepared.filter_fd.get());
    }
    if (web) {
        launch.handed_on.push_back(prepared.info_write.get());
        launch.handed_on.push_back(prepared.wait_read.get());
    }
    launch.environment = command_environment("/tmp", confinement.home);
    // The home is read-only inside: the tools' caches go to the guest's /tmp.
    launch.environment.emplace_back("XDG_CACHE_HOME=/tmp/.cache");
    launch.confinement_inherited = true;
    if (layers.memory == CommandMemory::scope) {
        // systemd-run finds the user's manager through these; bubblewrap drops them for the command.
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name)) {
                launch.environment.push_back(std::string(name) + "=" + value);
                layout.unset_environment.emplace_back(name);
            }
        }
        launch.executable = confinement.systemd_run;
        launch.arguments = scope_prefix(confinement.systemd_run, confinement.memory_bytes, processes);
        const std::vector<std::string> guest = bubblewrap_arguments(layout, shell);
        launch.arguments.insert(launch.arguments.end(), guest.begin(), guest.end());
    } else {
        launch.executable = confinement.bubblewrap;
        launch.arguments = bubblewrap_arguments(layout, shell);
    }
    return {};
}

// Reads one byte from the non-blocking `fd` into `told`, waiting until `deadline`; false at its end or then.
bool read_byte(int fd, Clock::time_point deadline, std::string& told) {
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) {
            told.push_back(byte);
            return true;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) return false;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (wait.count() <= 0) return false;
        pollfd item{fd, POLLIN, 0};
        ::poll(&item, 1, static_cast<int>(wait.count()));
    }
}

// The guest's process id as bubblewrap tells it ({"child-pid": N, …}), or -1 when it ended first or
// `deadline` passed.
pid_t guest_pid(int info_fd, Clock::time_point deadline) {
    std::string told;
    char buffer[512];
    while (told.find('}') == std::string::npos && told.size() < 4096) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd item{info_fd, POLLIN, 0};
        const int ready = ::poll(&item, 1, static_cast<int>(std::max<long long>(0, wait.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t got = ::read(info_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return -1;
        told.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t key = told.find("\"child-pid\":");
    if (key == std::string::npos) return -1;
    char* end = nullptr;
    const long pid = std::strtol(told.c_str() + key + 12, &end, 10);
    return pid > 1 ? static_cast<pid_t>(pid) : -1;
}

// Gives a started guest allowed the web its network through pasta, once bubblewrap is done with the
// namespace (the helper said it started), then lets the command go on, with the web or with no network at
// all (never this machine's). Returns whether it has the web; `told` keeps what the helper said meanwhile.
bool attach_network(PreparedRun& prepared, PastaNetwork& pasta, const std::string& pasta_path,
                    const std::string& private_folder, Clock::time_point deadline, std::string& told) {
    prepared.info_write.reset();
    prepared.wait_read.reset();
    bool attached = false;
    const pid_t pid = guest_pid(prepared.info_read.get(), deadline);
    if (pid > 0 && read_byte(prepared.status_read.get(), deadline, told) && told == "+")
        attached = pasta.attach(pasta_path, pid, private_folder + "/pasta.pid").empty();
    prepared.wait_write.reset();
    return attached;
}

// Watches a started process to its end: both outputs kept in `run`, the whole tree ended when `cancel` fires
// or `deadline` passes (its output then dropped), how it ended or why the watch failed in `run`.
void watch_process(ReapedProcess& process, UniqueFd& out_read, UniqueFd& err_read, Clock::time_point deadline,
                   std::size_t keep_bytes, const CancelToken& cancel, ShellRun& run) {
    // A cancel from another thread writes to this pipe, which wakes the wait below at once.
    UniqueFd wake_read, wake_write;
    if (const int error = make_pipe(wake_read, wake_write)) {
        run.error = system_error_text(error);
        return;
    }
    const CancelCallback wake = cancel.on_cancel([fd = wake_write.get()] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    });

    // The reaper is done once the shell has exited and everything it started is gone; the pipes then reach
    // their end, since nothing that could write to them is left.
    bool done = false;
    std::vector<char> buffer(65536);
    for (;;) {
        // Completion is looked at before the deadline: a run that has finished wins even when late.
        if (done && !out_read.valid() && !err_read.valid()) return;
        // A cancel or the limit ends the whole tree, wherever its processes went, and drops the output.
        const auto now = Clock::now();
        const bool cancelled = cancel.cancelled();
        if (cancelled || now >= deadline) {
            process.stop();
            process.finish();
            run.cancelled = cancelled;
            run.timed_out = !cancelled;
            run.out = {};
            run.err = {};
            return;
        }

        std::vector<pollfd> watched;
        if (out_read.valid()) watched.push_back({out_read.get(), POLLIN, 0});
        if (err_read.valid()) watched.push_back({err_read.get(), POLLIN, 0});
        if (!done) watched.push_back({process.done_fd(), POLLIN, 0});
        watched.push_back({wake_read.get(), POLLIN, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (::poll(watched.data(), watched.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            run.error = last_system_error_text();
            return;
        }
        for (const pollfd& item : watched) {
            if (item.revents == 0 || item.fd == wake_read.get()) continue;
            int error = 0;
            if (out_read.valid() && item.fd == out_read.get())
                error = drain(out_read, run.out, keep_bytes, buffer);
            if (err_read.valid() && item.fd == err_read.get())
                error = drain(err_read, run.err, keep_bytes, buffer);
            if (!done && item.fd == process.done_fd()) {
                done = true;
                const ReapedExit exit = process.finish();
                if (std::string failure = launch_failure(exit); !failure.empty()) {
                    run.error = std::move(failure);
                    return;
                }
                run.code = exit.status;
            }
            if (error != 0) {
                run.error = system_error_text(error);
                return;
            }
        }
    }
}

}  // namespace

bool guest_starts(const CommandConfinement& confinement) {
    const PrivateTemporaryFolder folder(confinement.temporary_parent);
    if (folder.path().empty()) return false;
    const std::string private_folder = folder.path().string();
    const std::string work = private_folder + "/work";
    if (make_guest_folders(private_folder, confinement.home) != 0 || ::mkdir(work.c_str(), 0700) != 0)
        return false;
    GuestLayout layout = guest_layout(confinement, work, private_folder);
    const SyscallFilterFd filter = command_syscall_filter();
    if (filter.fd < 0) return false;
    const UniqueFd filter_fd(filter.fd);
    layout.seccomp_fd = filter_fd.get();
    return namespaces_work(layout);
}

std::string network_name(CommandNetwork network) {
    switch (network) {
        case CommandNetwork::web:
            return "web";
        case CommandNetwork::off:
            return "off";
        case CommandNetwork::open:
            return "open";
    }
    return "open";
}

std::string memory_name(CommandMemory memory) {
    switch (memory) {
        case CommandMemory::scope:
            return "scope";
        case CommandMemory::limits:
            return "limits";
        case CommandMemory::none:
            return "none";
    }
    return "none";
}

std::string SandboxLayers::name() const {
    if (namespaces && landlock_abi > 0) return "namespaces+landlock";
    if (namespaces) return "namespaces";
    if (landlock_abi > 0) return "landlock";
    return "none";
}

SandboxLayers sandbox_layers(const CommandConfinement& confinement) {
    SandboxLayers layers;
    if (confinement.memory_bytes > 0) layers.memory = CommandMemory::limits;
    if (!confinement.landlock) return layers;
    layers.landlock_abi = landlock_abi();
    if (confinement.landlock_abi_cap > 0 && layers.landlock_abi > confinement.landlock_abi_cap)
        layers.landlock_abi = confinement.landlock_abi_cap;
    if (confinement.namespaces && confinement.check) {
        std::call_once(confinement.check->once,
                       [&] { confinement.check->works = guest_starts(confinement); });
        layers.namespaces = confinement.check->works;
    }
    if (layers.namespaces) {
        // The guest's network is its own: the web through pasta, with the ruleset's TCP filter behind it;
        // without either, no network at all, never this machine's.
        const bool web =
            confinement.web && executable(confinement.pasta) && layers.landlock_abi >= kLandlockNetworkAbi;
        layers.network = web ? CommandNetwork::web : CommandNetwork::off;
        if (confinement.memory_bytes > 0 && confinement.check) {
            std::call_once(confinement.check->scope_once,
                           [&] { confinement.check->scope = user_scope_works(confinement.systemd_run); });
            if (confinement.check->scope) layers.memory = CommandMemory::scope;
        }
    } else if (layers.landlock_abi >= kLandlockNetworkAbi) {
        layers.network = confinement.web ? CommandNetwork::web : CommandNetwork::off;
    }
    return layers;
}

ShellRun run_shell(const std::string& directory, const std::string& command, std::chrono::milliseconds limit,
                   std::size_t keep_bytes, const CommandConfinement& confinement, const CancelToken& cancel) {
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
    // The folder is checked before anything is prepared for it, so a wrong one is reported as such.
    struct stat folder {};
    if (::stat(directory.c_str(), &folder) != 0) {
        run.error = last_system_error_text();
        return run;
    }
    if (!S_ISDIR(folder.st_mode)) {
        run.error = system_error_text(ENOTDIR);
        return run;
    }
    const PrivateTemporaryFolder temporary(confinement.temporary_parent);
    if (temporary.path().empty()) {
        run.error = std::string(kTemporaryFolderFailed) + system_error_text(temporary.error());
        return run;
    }
    const std::string private_folder = temporary.path().string();
    UniqueFd out_read, out_write, err_read, err_write;
    if (int error = make_pipe(out_read, out_write); error != 0 || (error = make_pipe(err_read, err_write))) {
        run.error = system_error_text(error);
        return run;
    }
    PreparedRun prepared;
    run.error = prepare_run(prepared, directory, command, private_folder, confinement, out_write.get(),
                            err_write.get());
    if (!run.error.empty()) return run;

    const auto deadline = Clock::now() + limit;
    // Declared before the process: pasta is killed only once the guest is gone.
    PastaNetwork pasta;
    ReapedProcess process;
    if (const int error = process.start(prepared.launch)) {
        run.error = system_error_text(error);
        return run;
    }
    run.layers = prepared.layers;
    out_write.reset();
    err_write.reset();
    prepared.status_write.reset();
    std::string told;
    if (prepared.info_read.valid() &&
        !attach_network(prepared, pasta, confinement.pasta, private_folder, deadline, told)) {
        run.layers.network = CommandNetwork::off;
    }

    watch_process(process, out_read, err_read, deadline, keep_bytes, cancel, run);
    if (!run.error.empty() || run.cancelled || run.timed_out) return run;
    // A guest that never started (or could not confine the command) ran nothing: no isolation to claim.
    if (prepared.status_read.valid()) {
        if (std::string failure = guest_failure(prepared.status_read.get(), run.err.bytes, told);
            !failure.empty()) {
            run.error = std::move(failure);
            return run;
        }
    }
    finish_tail(run.out, keep_bytes);
    finish_tail(run.err, keep_bytes);
    return run;
}

}  // namespace zumli
