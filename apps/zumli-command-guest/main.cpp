// Runs inside a command's namespaces, between bubblewrap and the command: sets the command's resource
// limits (the process count here, inside the new user namespace, so that it counts the command's processes
// only), enforces the Landlock ruleset inherited as a descriptor, and becomes the command.
//
//   zumli-command-guest RULESET_FD MEMORY_BYTES PROCESSES STATUS_FD WAIT_FD PROGRAM [ARGUMENT…]
//
// RULESET_FD is -1 for none; 0 for either limit means no limit. STATUS_FD (or -1) tells the caller that the
// guest started: one '+' first, then, when a step fails, why; the exec closes it. WAIT_FD (or -1) holds the
// command back until the caller writes a byte there or closes it: the guest's network is set up meanwhile,
// once bubblewrap is done with the namespace.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/posix/landlock.h"

namespace {

bool parse(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

int status_fd = -1;

int fail(const char* what, int error) {
    std::fprintf(stderr, "Impossible d'isoler la commande (%s) : %s\n", what, std::strerror(error));
    if (status_fd >= 0) {
        char text[256];
        const int size = std::snprintf(text, sizeof text, "%s : %s", what, std::strerror(error));
        if (size > 0) {
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof text - 1);
            [[maybe_unused]] const ssize_t put = ::write(status_fd, text, length);
        }
    }
    return 127;
}

int limit(int resource, long long value) {
    if (value <= 0) return 0;
    const rlimit wanted{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    return ::setrlimit(resource, &wanted) == 0 ? 0 : errno;
}

}  // namespace

int main(int argc, char** argv) {
    long long ruleset = -1;
    long long memory = 0;
    long long processes = 0;
    long long status = -1;
    long long wait = -1;
    if (argc < 7 || !parse(argv[1], ruleset) || !parse(argv[2], memory) || !parse(argv[3], processes) ||
        !parse(argv[4], status) || !parse(argv[5], wait)) {
        return fail("arguments", EINVAL);
    }
    if (status >= 0 && ::fcntl(static_cast<int>(status), F_SETFD, FD_CLOEXEC) == 0) {
        status_fd = static_cast<int>(status);
        const char started = '+';
        if (::write(status_fd, &started, 1) != 1) return fail("état", errno);
    }
    if (wait >= 0) {
        // The caller's end may be non-blocking; the wait must block.
        const int flags = ::fcntl(static_cast<int>(wait), F_GETFL);
        if (flags < 0 || ::fcntl(static_cast<int>(wait), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail("attente", errno);
        char go = 0;
        while (::read(static_cast<int>(wait), &go, 1) < 0 && errno == EINTR) {
        }
        ::close(static_cast<int>(wait));
    }
    if (const int error = limit(RLIMIT_DATA, memory)) return fail("mémoire", error);
    if (const int error = limit(RLIMIT_NPROC, processes)) return fail("processus", error);
    // No core file of a crashing tool lands in the work folder.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (ruleset >= 0) {
        // The guest's /tmp is its own file system, made after the ruleset: writable like the work folder.
        if (const int error = zumli::allow_writes_beneath(static_cast<int>(ruleset), "/tmp")) {
            return fail("Landlock /tmp", error);
        }
        if (const int error = zumli::enforce_write_confinement(static_cast<int>(ruleset))) {
            return fail("Landlock", error);
        }
        ::close(static_cast<int>(ruleset));
    }
    // The command gets standard input, output and error only, whatever bubblewrap or its caller left open.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execv(argv[6], argv + 6);
    return fail("exec", errno);
}
