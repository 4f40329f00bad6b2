#include "core/platform/posix/pasta_network.h"

#include <fcntl.h>
#include <linux/nsfs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/common/system_error.h"
#include "core/platform/posix/fd_io.h"
#include "core/platform/posix/quiet_spawn.h"

namespace zumli {
namespace {

// pasta sets the namespace up in well under a second; one that hangs is given up on.
constexpr int kAttachLimitMs = 10000;
constexpr int kStopLimitMs = 5000;
constexpr int kRouteLimitMs = 2000;

int open_process(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits for the process behind `process_fd` to end, at most `limit_ms`; true when it did.
bool wait_end(int process_fd, int limit_ms) {
    pollfd item{process_fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&item, 1, limit_ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// The process's name is pasta's (the packaged one re-executes itself as "passt.avx2" where it can).
bool is_pasta(pid_t pid) {
    const UniqueFd file(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    std::string name;
    return file.valid() && read_all(file.get(), 64, name) == 0 &&
           (name.starts_with("pasta") || name.starts_with("passt"));
}

// The namespace of `pid` has a default route, IPv4 or IPv6 (pasta's routes may land a moment after it went
// to the background).
bool has_default_route(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/net/";
    for (const char* name : {"route", "ipv6_route"}) {
        const UniqueFd file(::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC));
        std::string table;
        if (!file.valid() || read_all(file.get(), 1 << 16, table) != 0) continue;
        const std::string_view ipv4 = "\t00000000\t";
        const std::string_view ipv6 = "00000000000000000000000000000000 00 ";
        if (table.find(ipv4) != std::string::npos || table.starts_with(ipv6) ||
            table.find("\n" + std::string(ipv6)) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> pasta_arguments(const std::string& pasta, int user_namespace_fd,
                                         int network_namespace_fd, const std::string& pid_file) {
    // -t/-u: no port of the namespace is opened on this machine; -T/-U: no port of this machine is reachable
    // from the namespace's loopback; --no-map-gw: the gateway's address is the real gateway, never this
    // machine. The namespace's loopback and this machine's own addresses stay inside the namespace.
    std::vector<std::string> args = {pasta,  "--config-net", "--quiet", "--no-map-gw", "-t",
                                     "none", "-u",           "none",    "-T",          "none",
                                     "-U",   "none",         "-P",      pid_file};
    // Run by root, pasta would give itself up for "nobody", who may not enter a namespace owned by root.
    if (::geteuid() == 0) {
        args.emplace_back("--runas");
        args.emplace_back("0:0");
    }
    args.insert(args.end(), {"--userns", "/proc/self/fd/" + std::to_string(user_namespace_fd), "--netns",
                             "/proc/self/fd/" + std::to_string(network_namespace_fd)});
    return args;
}

std::string PastaNetwork::attach(const std::string& pasta, pid_t pid, const std::string& pid_file) {
    stop();
    if (pasta.empty() || ::access(pasta.c_str(), X_OK) != 0) return "pasta est introuvable";
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return last_system_error_text();
    UniqueFd error_read(error_pipe[0]);
    UniqueFd error_write(error_pipe[1]);
    // The user namespace that owns the network namespace, which bubblewrap's process may have left for one
    // nested inside it by the time pasta joins.
    const UniqueFd network(
        ::open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
    if (!network.valid()) return last_system_error_text();
    const UniqueFd owner(::ioctl(network.get(), NS_GET_USERNS));
    if (!owner.valid()) return last_system_error_text();
    pid_t starter = -1;
    const int spawned = quiet_spawn(pasta_arguments(pasta, owner.get(), network.get(), pid_file),
                                    error_write.get(), {owner.get(), network.get()}, starter);
    error_write.reset();
    if (spawned != 0) return system_error_text(spawned);

    // The first pasta ends once the namespace is set up, leaving its copy in the background.
    const UniqueFd starter_fd(open_process(starter));
    if (starter_fd.valid() && !wait_end(starter_fd.get(), kAttachLimitMs)) ::kill(starter, SIGKILL);
    const int status = wait_for_exit(starter);
    std::string told;
    const int flags = ::fcntl(error_read.get(), F_GETFL);
    if (flags >= 0) ::fcntl(error_read.get(), F_SETFL, flags | O_NONBLOCK);
    [[maybe_unused]] const int read_error = read_all(error_read.get(), 4096, told);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The last line says why; earlier ones may be about the system log.
        while (!told.empty() && told.back() == '\n') told.pop_back();
        std::string why = told.substr(told.rfind('\n') + 1, 500);
        return "pasta a échoué" + (why.empty() ? std::string() : " : " + why);
    }

    const UniqueFd file(::open(pid_file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file.valid() || read_all(file.get(), 64, text) != 0) return "pasta n'a pas donné son numéro";
    char* end = nullptr;
    const long background = std::strtol(text.c_str(), &end, 10);
    if (background <= 1 || end == text.c_str()) return "pasta n'a pas donné son numéro";
    process_fd_ = open_process(static_cast<pid_t>(background));
    if (process_fd_ < 0) return "pasta s'est arrêté aussitôt";
    if (!is_pasta(static_cast<pid_t>(background))) {
        ::close(process_fd_);
        process_fd_ = -1;
        return "pasta s'est arrêté aussitôt";
    }
    for (int waited = 0; !has_default_route(pid); ++waited) {
        if (waited >= kRouteLimitMs) return "pasta n'a pas mis en place la route par défaut";
        ::usleep(1000);
    }
    return {};
}

void PastaNetwork::stop() {
    if (process_fd_ < 0) return;
    ::syscall(SYS_pidfd_send_signal, process_fd_, SIGKILL, nullptr, 0);
    wait_end(process_fd_, kStopLimitMs);
    ::close(process_fd_);
    process_fd_ = -1;
}

}  // namespace zumli
