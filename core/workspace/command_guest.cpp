#include "core/workspace/command_guest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/posix/quiet_spawn.h"

namespace zumli {
namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// `path` is `folder` or lies below it, comparing whole names.
bool within(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

void add(std::vector<std::string>& to, std::initializer_list<std::string> items) {
    to.insert(to.end(), items);
}

}  // namespace

std::vector<std::string> bubblewrap_arguments(const GuestLayout& layout,
                                              const std::vector<std::string>& command) {
    std::vector<std::string> args = {layout.bubblewrap,
                                     "--unshare-user",
                                     "--unshare-pid",
                                     "--unshare-ipc",
                                     "--unshare-uts",
                                     "--unshare-net",
                                     "--unshare-cgroup-try",
                                     "--new-session",
                                     "--die-with-parent",
                                     "--cap-drop",
                                     "ALL"};
    // The network namespace is always the guest's own: the web, where allowed, comes through pasta, which
    // attaches to it from outside once bubblewrap has told the guest's process id and is done with the
    // namespace (the helper has started), while the helper waits on its descriptor.
    if (layout.info_fd >= 0) add(args, {"--info-fd", std::to_string(layout.info_fd)});
    // The system read-only, with devices and processes of its own; the runtime folders (session bus,
    // desktop sockets) hidden but for the resolver's, which name lookups need.
    add(args, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/run"});
    add(args, {"--ro-bind-try", "/run/systemd/resolve", "/run/systemd/resolve"});
    add(args, {"--ro-bind", layout.guest, std::string(kGuestInside)});
    const std::string tmp_size = std::to_string(layout.tmp_bytes > 0 ? layout.tmp_bytes : kGuestTmpBytes);
    if (exists("/var/tmp")) add(args, {"--size", tmp_size, "--tmpfs", "/var/tmp"});
    // Later mounts go over earlier ones: /tmp first (in memory, bounded), then the home, then what is
    // shown inside either.
    add(args, {"--size", tmp_size, "--tmpfs", "/tmp"});
    // Folders made read-only once everything below them is mounted (the empty view goes first, so that a
    // home below it is mounted inside it rather than covered by it): the home's stand-in, and an empty one
    // holding the work folder where it lies under /tmp, so that a write beside the work folder fails
    // instead of landing in a throwaway view.
    std::vector<std::string> read_only;
    const std::string parent = layout.work.substr(0, layout.work.rfind('/'));
    if (within(parent, "/tmp") && parent != "/tmp") {
        const std::string top = parent.substr(0, parent.find('/', 5));
        add(args, {"--tmpfs", top});
        read_only.push_back(top);
    }
    const bool home_hidden = !layout.home.empty() && layout.home != "/" && exists(layout.home);
    if (home_hidden) add(args, {"--bind", layout.home_stand_in, layout.home});
    for (const std::string& path : layout.readable) {
        if (!path.empty() && path.front() == '/' && exists(path)) add(args, {"--ro-bind-try", path, path});
    }
    // The user's name and e-mail for the version control tools, without the rest of their settings.
    if (home_hidden && !layout.gitconfig_stand_in.empty() &&
        !within(layout.home + "/.gitconfig", layout.work))
        add(args, {"--ro-bind", layout.gitconfig_stand_in, layout.home + "/.gitconfig"});
    if (home_hidden && !within(layout.home, layout.work)) read_only.push_back(layout.home);
    add(args, {"--bind", layout.work, layout.work});
    // The app's own folders and the home's secrets are covered last, wherever another mount would have
    // shown them; inside the work folder, the folder that holds them is read-only, so they cannot be moved
    // out from under their cover.
    std::vector<std::string> covered;
    std::vector<std::string> holders;
    std::vector<std::string> covers;
    for (const std::string& path : layout.hidden) {
        if (path.empty() || !exists(path)) continue;
        bool shown = !home_hidden || !within(path, layout.home) || within(path, layout.work);
        for (const std::string& readable : layout.readable) shown = shown || within(path, readable);
        if (!shown) continue;
        covered.push_back(path);
        if (!within(path, layout.work) || path == layout.work) continue;
        const std::size_t next = path.find('/', layout.work.size() + 1);
        const std::string holder = path.substr(0, next);
        if (next != std::string::npos && std::find(holders.begin(), holders.end(), holder) == holders.end())
            holders.push_back(holder);
    }
    // Holders first: a later bind of one would show again what an earlier cover hid.
    for (const std::string& holder : holders) add(args, {"--ro-bind", holder, holder});
    for (const std::string& path : covered) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            add(args, {"--tmpfs", path});
            covers.push_back(path);
        } else {
            add(args, {"--ro-bind", "/dev/null", path});
        }
    }
    // A folder inside a readable one is read-only already, and no longer a mount point of its own.
    for (const std::string& path : read_only) {
        bool inside_readable = false;
        for (const std::string& readable : layout.readable)
            inside_readable = inside_readable || (within(path, readable) && exists(readable));
        if (!inside_readable) add(args, {"--remount-ro", path});
    }
    for (const std::string& path : covers) add(args, {"--remount-ro", path});
    if (layout.seccomp_fd >= 0) add(args, {"--seccomp", std::to_string(layout.seccomp_fd)});
    for (const std::string& name : layout.unset_environment) add(args, {"--unsetenv", name});
    add(args,
        {"--chdir", layout.work, "--", std::string(kGuestInside), std::to_string(layout.ruleset_fd), "0",
         std::to_string(layout.processes), std::to_string(layout.status_fd), std::to_string(layout.wait_fd)});
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

bool namespaces_work(const GuestLayout& given) {
    if (given.bubblewrap.empty() || given.guest.empty() || ::access(given.bubblewrap.c_str(), X_OK) != 0 ||
        ::access(given.guest.c_str(), X_OK) != 0) {
        return false;
    }
    // The helper must say it started, as it does for a command: an exit status alone could come from
    // something else at its place.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return false;
    GuestLayout layout = given;
    layout.status_fd = status[1];
    const std::vector<std::string> args = bubblewrap_arguments(layout, {"/bin/true"});
    std::vector<int> handed_on = {status[1]};
    if (layout.seccomp_fd >= 0) handed_on.push_back(layout.seccomp_fd);
    pid_t pid = -1;
    const int spawned = quiet_spawn(args, -1, handed_on, pid);
    ::close(status[1]);
    bool exited = false;
    if (spawned == 0) {
        int wait_status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
        }
        exited = reaped == pid && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
    }
    char told[2] = {};
    ssize_t got = -1;
    while ((got = ::read(status[0], told, sizeof told)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    return exited && got == 1 && told[0] == '+';
}

}  // namespace zumli
