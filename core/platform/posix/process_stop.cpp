/*
 * Sends SIGKILL to each process of the current user, other than itself, whose executable lies
 * below a folder. It then waits up to five seconds in all for them to end. Executables come from
 * /proc/<pid>/exe and are matched against the folder both lexically normalized and canonical.
 * Returns how many processes were signalled.
 */
#include "core/platform/posix/process_stop.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace zumli {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// The link's target; empty when it cannot be read.
std::string read_link(const std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    // A length equal to the buffer size may be a cut-off target, so such a link counts as
    // unreadable rather than being shortened.
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

// A process that has exited but not been reaped by its parent no longer runs anything.
bool still_running(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat_file) return false;
    std::string content((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain ')', so the last one ends it; in "42 (a)
    // b) S 1" the state is 'S'.
    const auto name_end = content.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= content.size()) return false;
    const char state = content[name_end + 2];
    // Z is a zombie and X a dead process; a stat file that cannot be opened also counts as ended.
    return state != 'Z' && state != 'X';
}

std::vector<std::string> folder_spellings(const std::filesystem::path& folder) {
    std::vector<std::string> spellings{folder.lexically_normal().string()};
    std::error_code error;
    const auto canonical = std::filesystem::canonical(folder, error);
    // The canonical spelling is added only when it resolves, which needs the folder to exist, and
    // only when it differs from the normal form.
    if (!error && canonical.string() != spellings.front()) spellings.push_back(canonical.string());
    for (auto& spelling : spellings) {
        while (spelling.size() > 1 && spelling.back() == '/') spelling.pop_back();
    }
    return spellings;
}

}  // namespace

bool executable_inside(std::string_view executable, std::string_view folder) {
    // The kernel marks the executable of a program whose file has since been removed or replaced.
    if (executable.size() > kDeletedSuffix.size() &&
        executable.substr(executable.size() - kDeletedSuffix.size()) == kDeletedSuffix) {
        executable.remove_suffix(kDeletedSuffix.size());
    }
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty() || folder.front() != '/') return false;
    if (folder == "/") return executable.size() > 1 && executable.front() == '/';
    // The folder must be followed by a slash and at least one more character: /opt/app matches
    // /opt/app/bin but not /opt/apple or /opt/app/.
    return executable.size() > folder.size() + 1 && executable.substr(0, folder.size()) == folder &&
           executable[folder.size()] == '/';
}

int kill_processes_started_from(const std::filesystem::path& folder) {
    const auto spellings = folder_spellings(folder);
    const uid_t me = getuid();
    const pid_t self = getpid();

    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return 0;
    std::vector<pid_t> signalled;
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number <= 0) continue;
        const auto pid = static_cast<pid_t>(number);
        if (pid == self) continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        struct stat info {};
        // Only processes whose /proc entry is owned by the real user id are considered.
        if (stat(base.c_str(), &info) != 0 || info.st_uid != me) continue;
        const auto executable = read_link(base + "/exe");
        if (executable.empty()) continue;
        bool inside = false;
        for (const auto& spelling : spellings) inside = inside || executable_inside(executable, spelling);
        if (inside && kill(pid, SIGKILL) == 0) signalled.push_back(pid);
    }

    // One deadline is shared by all signalled processes, so the whole wait stays near five seconds
    // however many there are.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const pid_t pid : signalled) {
        while (still_running(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return static_cast<int>(signalled.size());
}

}  // namespace zumli
