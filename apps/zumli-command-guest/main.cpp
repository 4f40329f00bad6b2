// Runs inside a command's namespaces, between bubblewrap and the command: sets the command's resource
// limits (the process count here, inside the new user namespace, so that it counts the command's processes
// only), enforces the Landlock ruleset inherited as a descriptor, and becomes the command.
//
//   zumli-command-guest RULESET_FD MEMORY_BYTES PROCESSES PROGRAM [ARGUMENT…]
//
// RULESET_FD is -1 for none; 0 for either limit means no limit.
#include <sys/resource.h>
#include <unistd.h>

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

int fail(const char* what, int error) {
    std::fprintf(stderr, "Impossible d'isoler la commande (%s) : %s\n", what, std::strerror(error));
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
    if (argc < 5 || !parse(argv[1], ruleset) || !parse(argv[2], memory) || !parse(argv[3], processes)) {
        return fail("arguments", EINVAL);
    }
    if (const int error = limit(RLIMIT_DATA, memory)) return fail("mémoire", error);
    if (const int error = limit(RLIMIT_NPROC, processes)) return fail("processus", error);
    // No core file of a crashing tool lands in the work folder.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (ruleset >= 0) {
        if (const int error = zumli::enforce_write_confinement(static_cast<int>(ruleset))) {
            return fail("Landlock", error);
        }
        ::close(static_cast<int>(ruleset));
    }
    ::execv(argv[4], argv + 4);
    return fail("exec", errno);
}
