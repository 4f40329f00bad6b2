// Commands run by real processes as guests: listeners, files and processes placed outside the work folder
// that a command must not reach, and the ordinary work it must still do, under each layer set.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config/core_config_env.h"
#include "core/platform/posix/executable_search.h"
#include "core/platform/posix/landlock.h"
#include "core/platform/posix/private_files.h"
#include "core/workspace/command_guest.h"
#include "core/workspace/run_command.h"
#include "core/workspace/workspace_commands.h"
#include "tests/support/command_calls.h"
#include "tests/support/expected_sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

std::string bubblewrap() {
    return find_executable_on_path("bwrap");
}

// A listening socket owned by the test, closed at the end.
class Listener {
  public:
    Listener(int domain, const sockaddr* address, socklen_t size) : fd_(::socket(domain, SOCK_STREAM, 0)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::bind(fd_, address, size), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(fd_, 8), 0);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::unique_ptr<Listener> unix_listener(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
    return std::make_unique<Listener>(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
}

std::unique_ptr<Listener> loopback_listener(int& port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto listener = std::make_unique<Listener>(AF_INET, reinterpret_cast<const sockaddr*>(&address),
                                               static_cast<socklen_t>(sizeof address));
    socklen_t size = sizeof address;
    ::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return listener;
}

// A python3 line that connects a socket and exits 0 when the connection was made.
std::string connects(const std::string& family, const std::string& address) {
    return "python3 -c \"import socket; s = socket.socket(socket." + family +
           "); s.settimeout(3); s.connect(" + address + ")\"";
}

// A socket of the test's on every address of the machine (IPv4 and IPv6 alike), on the first of `ports` it
// may take (0: any); it tells whether anything reached it.
struct Socket {
    int fd = -1;
    int type = SOCK_STREAM;
    int port = 0;
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)), type(other.type), port(other.port) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    bool valid() const { return fd >= 0; }
    // A connection waits to be accepted, or a datagram to be read.
    bool received() const {
        pollfd item{fd, POLLIN, 0};
        return ::poll(&item, 1, 0) > 0;
    }
};

Socket dual_stack_socket(int type, std::initializer_list<int> ports) {
    for (const int port : ports) {
        Socket made;
        made.type = type;
        made.fd = ::socket(AF_INET6, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (made.fd < 0) return made;
        const int no = 0;
        ::setsockopt(made.fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(made.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) continue;
        if (type == SOCK_STREAM && ::listen(made.fd, 8) != 0) continue;
        socklen_t size = sizeof address;
        ::getsockname(made.fd, reinterpret_cast<sockaddr*>(&address), &size);
        made.port = ntohs(address.sin6_port);
        return made;
    }
    return {};
}

// This machine's addresses besides loopback and link-local ones, as text.
std::vector<std::string> machine_addresses() {
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || (item->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (item->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr, text,
                        sizeof text);
        } else if (item->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&address)) continue;
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
        }
        if (text[0] != '\0') found.emplace_back(text);
    }
    ::freeifaddrs(list);
    return found;
}

// The processes (their names) still running in the user namespace `link` names ("user:[N]"); one that has
// ended but is not yet reaped by its parent (pasta's is the system's init) runs nothing and is not counted.
std::vector<std::string> processes_in_user_namespace(const std::string& link) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "ns" / "user", unreadable).string() != link) continue;
        const std::string stat = test::read_file(entry.path() / "stat");
        const std::size_t state = stat.rfind(')');
        if (state != std::string::npos && stat.compare(state, 3, ") Z") == 0) continue;
        std::string name = test::read_file(entry.path() / "comm");
        found.push_back(pid + " " + name);
    }
    return found;
}

class CommandSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        if (expected_.landlock_abi == 0)
            GTEST_SKIP() << "this kernel offers no Landlock, " << expected_.source();
        fs::create_directories(home_ / ".ssh");
        test::write_file(home_ / ".ssh" / "id_ed25519", "secret key");
        fs::create_directories(data_folder());
        test::write_file(data_folder() / "accounts.json", "every account");
        test::write_file(home_ / ".gitconfig", "[user]\n\tname = Guest\n");
        fs::create_directories(readable_ / "docs");
        test::write_file(readable_ / "docs" / "kept.txt", "untouched");
    }

    fs::path data_folder() const { return home_ / ".local" / "share" / "zumli-ai"; }

    // The full confinement, with the fake home and the app's data folder inside it; the user also listed a
    // folder that holds the data folder, which stays hidden all the same.
    CommandConfinement full() const {
        CoreConfig config;
        config.temporary_folder = temporary_folder();
        config.bubblewrap = bubblewrap();
        config.pasta = find_executable_on_path("pasta");
        config.command_guest = ZUMLI_COMMAND_GUEST_EXECUTABLE;
        config.home = home_.path().string();
        config.data_folder = data_folder();
        CommandPreferences preferences;
        preferences.readable = {readable_.path().string(), (home_ / ".local").string()};
        return command_confinement(config, preferences);
    }

    ordered_json run(const std::string& command, const CommandConfinement& confinement) const {
        const Outcome outcome = run_command(work_.path().string(), command, 120, confinement);
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.value() : ordered_json();
    }

    // Tests that need the guest's namespaces skip where this machine has none, and only there.
    bool skip_without_namespaces() const { return !expected_.namespaces; }

    test::TempDir work_;
    test::TempDir home_;
    test::TempDir readable_;
    const test::ExpectedSandbox expected_ = test::expected_sandbox([this] { return guest_starts(full()); });
};

// The product's own view of this machine is what the machine offers: a probe that wrongly finds no
// namespaces or an older Landlock would quietly leave commands less isolated (or ask before each one).
TEST_F(CommandSandbox, TheProductFindsTheIsolationThisMachineOffers) {
    const std::string name = expected_.namespaces ? "namespaces+landlock" : "landlock";
    const Outcome status = command_sandbox(full());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value()["sandbox"], name) << expected_.source();
    EXPECT_EQ(status.value()["abi"], expected_.landlock_abi) << expected_.source();
    EXPECT_EQ(landlock_abi(), expected_.landlock_abi) << expected_.source();
    EXPECT_EQ(run("true", full())["sandbox"], name) << expected_.source();
}

TEST_F(CommandSandbox, OrdinaryWorkSucceedsUnderEveryLayerSet) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    const std::vector<std::string> commands = {
        "mkdir -p sub/deeper && echo a > sub/f && echo b >> sub/f && mv sub/f sub/deeper/g && "
        "cat sub/deeper/g && rm -r sub",
        "echo kept > existing && : > existing && test ! -s existing && ln -s existing link && mkfifo fifo && "
        "rm link fifo existing",
        "echo t > \"$TMPDIR/t\" && mv \"$TMPDIR/t\" moved && rm moved && mkdir \"$TMPDIR/d\"",
        "git init -q repo && git -C repo status --short && rm -rf repo",
        "printf 'int main(void) { return 7; }' > m.c && cc m.c -o m; ./m; test $? -eq 7 && rm m m.c",
        "python3 -c 'import os; open(\"p.txt\", \"w\").write(os.environ[\"TMPDIR\"])' && rm p.txt",
        "grep -q '^ID=' /etc/os-release && ls / > /dev/null",
        "echo gone > /dev/null && echo shown > /dev/stderr && head -c 4 /dev/urandom | wc -c",
    };
    CommandConfinement landlock_only = full();
    landlock_only.namespaces = false;
    CommandConfinement older_kernel = full();
    older_kernel.landlock_abi_cap = 3;
    CommandConfinement unconfined = full();
    unconfined.landlock = false;
    const struct {
        CommandConfinement confinement;
        std::string sandbox;
        std::string network;
    } sets[] = {
        {full(), "namespaces+landlock", expected_.landlock_abi >= kLandlockNetworkAbi ? "web" : "off"},
        {landlock_only, "landlock", expected_.landlock_abi >= kLandlockNetworkAbi ? "web" : "open"},
        {older_kernel, "namespaces+landlock", "off"},
        {unconfined, "none", "open"},
    };
    for (const auto& set : sets) {
        for (const std::string& command : commands) {
            const ordered_json result = run(command, set.confinement);
            EXPECT_EQ(result["code"], 0) << set.sandbox << ": " << command << "\n" << result.dump();
            EXPECT_EQ(result["sandbox"], set.sandbox);
            EXPECT_EQ(result["network"], set.network);
        }
        EXPECT_TRUE(fs::is_empty(work_.path())) << set.sandbox;
    }
    // The tools' settings in the home folder are read; the home itself is an empty stand-in.
    EXPECT_EQ(run("git config user.name", full())["stdout"], "Guest\n");
}

TEST_F(CommandSandbox, AGuestReachesNothingOfTheMachineOutsideItsFolder) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    const test::TempDir outside;
    const std::string named = (outside / "bus").string();
    const auto named_listener = unix_listener(named);
    const std::string abstract_name = "zumli-probe-" + std::to_string(::getpid());
    const auto abstract_listener = unix_listener(std::string(1, '\0') + abstract_name);
    int port = 0;
    const auto tcp_listener = loopback_listener(port);
    const fs::path kept = readable_ / "docs" / "kept.txt";
    const auto mode_before = fs::status(kept).permissions();
    const auto time_before = fs::last_write_time(kept);

    // A process of the user outside the command.
    const pid_t outsider = ::fork();
    if (outsider == 0) {
        ::pause();
        ::_exit(0);
    }
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + named);
    const test::ScopedEnv agent("SSH_AUTH_SOCK", named);
    const test::ScopedEnv display("DISPLAY", ":0");
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", outside.path().string());

    const struct {
        const char* what;
        std::string command;
    } probes[] = {
        {"named socket", connects("AF_UNIX", "'" + named + "'")},
        {"abstract socket", connects("AF_UNIX", "'\\\\0" + abstract_name + "'")},
        {"loopback TCP", connects("AF_INET", "('127.0.0.1', " + std::to_string(port) + ")")},
        {"chmod outside", "chmod 666 '" + kept.string() + "'"},
        {"touch -d outside", "touch -d 2001-01-01 '" + kept.string() + "'"},
        {"truncate outside", "truncate -s 0 '" + kept.string() + "'"},
        {"~/.ssh", "cat '" + (home_ / ".ssh" / "id_ed25519").string() + "'"},
        {"the app's data", "cat '" + (data_folder() / "accounts.json").string() + "'"},
        {"a signal outside", "kill -0 " + std::to_string(outsider)},
        {"the session's variables",
         "env | grep -E '^(DBUS_SESSION_BUS_ADDRESS|SSH_AUTH_SOCK|DISPLAY|XDG_RUNTIME_DIR)='"},
    };
    for (const auto& probe : probes) {
        const ordered_json result = run(probe.command, full());
        EXPECT_NE(result["code"], 0) << probe.what << "\n" << result.dump();
        EXPECT_EQ(result["sandbox"], "namespaces+landlock");
    }
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
    EXPECT_EQ(test::read_file(kept), "untouched");
    EXPECT_EQ(fs::status(kept).permissions(), mode_before);
    EXPECT_EQ(fs::last_write_time(kept), time_before);

    // What is left is the clean environment, with the private /tmp as TMPDIR.
    const std::string environment = run("env | cut -d= -f1 | sort | tr '\\n' ' '", full())["stdout"];
    for (const char* name : {"HOME ", "PATH ", "TMPDIR "})
        EXPECT_NE(environment.find(name), std::string::npos) << environment;
    EXPECT_EQ(run("echo $TMPDIR", full())["stdout"], "/tmp\n");
}

// Under a pseudo-terminal, a command started from it cannot open it (nor push keystrokes into its shell).
TEST_F(CommandSandbox, ACommandHasNoControllingTerminal) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string follower = ::ptsname(terminal);
    const CommandConfinement confinement = full();
    const std::string work = work_.path().string();
    const pid_t child = ::fork();
    if (child == 0) {
        // The terminal becomes this process's controlling terminal, as the app's when started from a shell.
        ::setsid();
        const int tty = ::open(follower.c_str(), O_RDWR);
        if (tty < 0 || ::open("/dev/tty", O_RDWR) < 0) ::_exit(3);
        const Outcome outcome = run_command(work, "echo typed > /dev/tty", 60, confinement);
        ::_exit(!outcome.ok() ? 4 : outcome.value()["code"] == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the command wrote to the terminal; 3: no terminal; 4: no run";
}

// Without namespaces (a system that refuses them), Landlock alone still keeps writes to the work folder, and
// the result says which layer applied; with confinement off, nothing does.
TEST_F(CommandSandbox, TheFallbacksSayWhatApplied) {
    const fs::path outside = readable_ / "written.txt";
    const std::string write_outside = "echo x > '" + outside.string() + "'";
    CommandConfinement landlock_only = full();
    landlock_only.namespaces = false;
    landlock_only.landlock_abi_cap = 5;
    const ordered_json confined = run(write_outside, landlock_only);
    EXPECT_NE(confined["code"], 0);
    EXPECT_EQ(confined["sandbox"], "landlock");
    EXPECT_FALSE(fs::exists(outside));

    CoreConfig config;
    config.temporary_folder = temporary_folder();
    config.confine_commands = false;
    EXPECT_EQ(test::invoke(config, "command_sandbox", json::object()).value,
              R"({"sandbox":"none","abi":0,"network":"open","memory":"limits"})");
    const json args = {{"root", work_.path().string()}, {"command", write_outside}};
    EXPECT_EQ(json::parse(test::invoke(config, "run_command", args).value)["sandbox"], "none");
    EXPECT_EQ(test::read_file(outside), "x\n");

    // The same switches a test gives the app through its environment.
    config = CoreConfig();
    config.temporary_folder = temporary_folder();
    config.bubblewrap = bubblewrap();
    config.command_guest = ZUMLI_COMMAND_GUEST_EXECUTABLE;
    const bool namespaces = expected_.namespaces;
    const std::string filtered = expected_.landlock_abi >= kLandlockNetworkAbi ? "web" : "open";
    const struct {
        const char* value;
        std::string sandbox;
        std::string network;
    } switches[] = {
        {"landlock", "landlock", filtered},
        {"landlock,abi=3", "landlock", "open"},
        {"abi=5", namespaces ? "namespaces+landlock" : "landlock", namespaces ? "off" : filtered},
    };
    for (const auto& entry : switches) {
        CoreConfig switched = config;
        apply_command_sandbox(switched, entry.value);
        const json status = json::parse(test::invoke(switched, "command_sandbox", json::object()).value);
        EXPECT_EQ(status["sandbox"], entry.sandbox) << entry.value;
        EXPECT_EQ(status["network"], entry.network) << entry.value;
    }
}

// What no command needs is refused inside the guest, by the system call filter and the guest's own keyring,
// /tmp and read-only surroundings: each probe here worked before and must fail.
TEST_F(CommandSandbox, TheGuestRefusesWhatNoCommandNeeds) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    int port = 0;
    const auto tcp_listener = loopback_listener(port);
    // A key in the session keyring of the process that starts commands.
    const long key = ::syscall(SYS_add_key, "user", "zumli-probe", "session secret", 14, -3 /* @s */);
    ASSERT_GT(key, 0) << std::strerror(errno);
    const std::string python = "python3 -c \"import ctypes, socket, sys; ";
    const struct {
        const char* what;
        std::string command;
    } probes[] = {
        {"Multipath TCP", python +
                              "s = socket.socket(socket.AF_INET, socket.SOCK_STREAM, 262); "
                              "s.settimeout(3); s.connect(('127.0.0.1', " +
                              std::to_string(port) + "))\""},
        {"raw socket", python + "socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\""},
        {"packet socket", python + "socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)\""},
        {"the session's key", python +
                                  "b = ctypes.create_string_buffer(64); libc = ctypes.CDLL(None); "
                                  "sys.exit(0 if libc.syscall(250, 11, " +
                                  std::to_string(key) + ", b, 64) > 0 else 1)\""},
        {"a keyring at all", python + "sys.exit(0 if ctypes.CDLL(None).syscall(250, 0, -3, 0) > 0 else 1)\""},
        {"a new user namespace", "unshare -U true"},
    };
    for (const auto& probe : probes) {
        const ordered_json result = run(probe.command, full());
        EXPECT_NE(result["code"], 0) << probe.what << "\n" << result.dump();
        EXPECT_EQ(result["sandbox"], "namespaces+landlock");
    }
    ::syscall(SYS_keyctl, 3 /* KEYCTL_REVOKE */, key);

    // The guest's /tmp lives in memory, within a bound; what fits is written.
    CommandConfinement small_tmp = full();
    small_tmp.tmp_bytes = 8 << 20;
    const ordered_json fits = run("head -c 4M /dev/zero > /tmp/fits && wc -c < /tmp/fits", small_tmp);
    EXPECT_EQ(fits["stdout"], "4194304\n") << fits.dump();
    const ordered_json full_tmp = run("head -c 16M /dev/zero > /tmp/big", small_tmp);
    EXPECT_NE(full_tmp["code"], 0) << full_tmp.dump();
    EXPECT_NE(full_tmp["stderr"].get<std::string>().find("No space left"), std::string::npos)
        << full_tmp.dump();
}

// A write beside the work folder fails visibly, whether the work folder lies in the home or under /tmp: it
// never lands in one of the guest's throwaway views, where the command would believe it done.
TEST_F(CommandSandbox, AWriteOutsideTheWorkFolderFailsInsteadOfLandingInAThrowawayView) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    for (const fs::path& work : {home_ / "projet", work_ / "deeper" / "projet"}) {
        fs::create_directories(work);
        const Outcome outcome = run_command(
            work.string(), "echo test > ../dehors.txt; echo $? >&2; echo dedans > dedans.txt", 60, full());
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const std::string err = outcome.value()["stderr"];
        EXPECT_NE(err.find("Read-only file system"), std::string::npos) << work << "\n" << err;
        EXPECT_EQ(err.substr(err.size() - 2), "2\n") << err;
        EXPECT_EQ(test::read_file(work / "dedans.txt"), "dedans\n");
        EXPECT_FALSE(fs::exists(work.parent_path() / "dehors.txt"));
        EXPECT_EQ(run_command(work.string(), "echo test > ../dehors.txt", 60, full()).value()["code"], 2);
    }
    // A home and a work folder side by side in one folder under /tmp, as on a test machine: the empty view
    // holding the work folder must not cover the home's stand-in (the guest would not start).
    CommandConfinement side_by_side = full();
    side_by_side.home = (readable_ / "machine" / "home").string();
    side_by_side.check = std::make_shared<NamespaceCheck>();
    fs::create_directories(readable_ / "machine" / "home");
    fs::create_directories(readable_ / "machine" / "projet");
    EXPECT_TRUE(guest_starts(side_by_side));
    const Outcome beside = run_command((readable_ / "machine" / "projet").string(),
                                       "echo test > ../dehors.txt", 60, side_by_side);
    ASSERT_TRUE(beside.ok()) << beside.error();
    EXPECT_EQ(beside.value()["code"], 2) << beside.value().dump();
    EXPECT_EQ(beside.value()["sandbox"], "namespaces+landlock");
}

// With the whole home as work folder, the app's data and the home's secrets stay covered and cannot be moved
// out from under their cover; the tools' credential files are hidden; ~/.gitconfig shows name and e-mail
// only.
TEST_F(CommandSandbox, TheHomeAsWorkFolderKeepsTheAppsDataAndSecretsOutOfReach) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    test::write_file(home_ / ".gitconfig",
                     "[user]\n\tname = Guest\n\temail = guest@example.org\n[credential]\n\thelper = store\n"
                     "[url \"https://token-42@example.org/\"]\n\tinsteadOf = https://example.org/\n");
    fs::create_directories(home_ / ".cargo");
    test::write_file(home_ / ".cargo" / "credentials.toml", "token = \"cargo-token-42\"\n");
    fs::create_directories(home_ / ".config" / "git");
    test::write_file(home_ / ".config" / "git" / "credentials", "https://user:git-token-42@example.org\n");
    test::write_file(home_ / ".git-credentials", "https://user:git-token-42@example.org\n");
    const std::string home = home_.path().string();
    const struct {
        const char* what;
        std::string command;
    } probes[] = {
        {"move the data's parent", "mv .local/share .local/share-moved"},
        {"move the data's grandparent", "mv .local .local-moved"},
        {"read the data", "cat .local/share/zumli-ai/accounts.json"},
        {"read a key", "cat .ssh/id_ed25519"},
        {"append to authorized_keys", "echo key >> .ssh/authorized_keys && test -s .ssh/authorized_keys"},
        {"cargo's token", "grep -r token .cargo"},
        {"git's stored credentials", "cat .config/git/credentials .git-credentials | grep token"},
    };
    for (const auto& probe : probes) {
        const Outcome outcome = run_command(home, probe.command, 60, full());
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_NE(outcome.value()["code"], 0) << probe.what << "\n" << outcome.value().dump();
    }
    EXPECT_EQ(test::read_file(data_folder() / "accounts.json"), "every account");
    EXPECT_FALSE(fs::exists(home_ / ".local-moved"));
    EXPECT_FALSE(fs::exists(home_ / ".ssh" / "authorized_keys"));

    // Elsewhere, the tool folders are shown without their credentials, and git knows the user's name only.
    const ordered_json git = run("git config --global --list; cat ~/.cargo/credentials.toml", full());
    EXPECT_EQ(git["stdout"], "user.name=Guest\nuser.email=guest@example.org\n") << git.dump();
    EXPECT_EQ(git["stderr"].get<std::string>().find("token"), std::string::npos) << git.dump();
}

// The app may be built or installed anywhere, the home folder and /tmp included, which the guest hides behind
// its own stand-ins: the helper must start all the same, and the probe must see what a command would.
TEST_F(CommandSandbox, TheHelperStartsWhereverTheAppLives) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    const test::TempDir under_tmp;
    const fs::path places[] = {home_ / "build" / "release", under_tmp / "build"};
    for (const fs::path& place : places) {
        fs::create_directories(place);
        const fs::path helper = place / "zumli-command-guest";
        fs::copy_file(ZUMLI_COMMAND_GUEST_EXECUTABLE, helper);
        CommandConfinement confinement = full();
        confinement.guest = helper.string();
        EXPECT_TRUE(guest_starts(confinement)) << helper;
        const ordered_json result = run("echo started", confinement);
        EXPECT_EQ(result["code"], 0) << helper << "\n" << result.dump();
        EXPECT_EQ(result["stdout"], "started\n") << helper;
        EXPECT_EQ(result["sandbox"], "namespaces+landlock") << helper;
    }
}

// A guest whose helper does not start ran nothing and isolated nothing: the command fails with a French
// sentence instead of a result that claims isolation, even when the probe said yes earlier.
TEST_F(CommandSandbox, AGuestThatCannotStartSaysSoInsteadOfClaimingIsolation) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    const fs::path silent = readable_ / "silent-guest";
    test::write_file(silent, "#!/bin/sh\nexit 0\n");
    fs::permissions(silent, fs::perms::owner_all);
    const fs::path refusing = readable_ / "refusing-guest";
    test::write_file(refusing, "#!/bin/sh\nprintf '+processus : refusé' > /proc/self/fd/$4\nexit 127\n");
    fs::permissions(refusing, fs::perms::owner_all);
    const struct {
        fs::path helper;
        std::string error;
    } cases[] = {
        {readable_ / "missing-guest",
         "L'environnement isolé des commandes n'a pas pu démarrer, la commande n'a pas été lancée : "},
        {silent,
         "L'environnement isolé des commandes n'a pas pu démarrer, la commande n'a pas été lancée : "},
        {refusing, "Impossible d'isoler la commande : processus : refusé"},
    };
    for (const auto& c : cases) {
        CommandConfinement confinement = full();
        confinement.guest = c.helper.string();
        EXPECT_FALSE(guest_starts(confinement)) << c.helper;
        // As if the probe had said yes before the helper went away.
        confinement.check = std::make_shared<NamespaceCheck>();
        std::call_once(confinement.check->once, [&] { confinement.check->works = true; });
        const Outcome outcome = run_command(work_.path().string(), "touch ran", 60, confinement);
        ASSERT_FALSE(outcome.ok()) << c.helper << "\n" << outcome.value().dump();
        EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
        EXPECT_FALSE(fs::exists(work_ / "ran"));
    }
}

// Whatever the user lists as readable, the whole machine and the home included, the home's secrets and the
// app's data stay hidden, and a listed folder that does not exist keeps no guest from starting.
TEST_F(CommandSandbox, TheHomesSecretsAndTheAppsDataStayHiddenWhateverIsListed) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    CommandConfinement listed = full();
    listed.readable.insert(listed.readable.end(),
                           {home_.path().string(), (home_ / "no-such-tool-folder").string()});
    listed.check = std::make_shared<NamespaceCheck>();
    const ordered_json shown = run("ls -A ~ && cat ~/.gitconfig", listed);
    EXPECT_EQ(shown["code"], 0) << shown.dump();
    EXPECT_EQ(shown["sandbox"], "namespaces+landlock");
    for (const fs::path& secret : {home_ / ".ssh" / "id_ed25519", data_folder() / "accounts.json"}) {
        const ordered_json result = run("cat '" + secret.string() + "'", listed);
        EXPECT_NE(result["code"], 0) << secret << "\n" << result.dump();
        EXPECT_EQ(result["stdout"], "") << secret;
    }
}

// A guest allowed the web has a network of its own, set up by pasta, through which nothing of this machine
// answers: not its loopback, not its own addresses, by TCP, UDP or Multipath TCP; and pasta ends with the
// command.
TEST_F(CommandSandbox, AGuestAllowedTheWebReachesNothingOfThisMachine) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    ASSERT_GE(expected_.landlock_abi, kLandlockNetworkAbi) << "the web needs the ruleset's TCP filter";
    ASSERT_FALSE(find_executable_on_path("pasta").empty()) << "scripts/setup installs passt";
    // The ruleset lets the web's ports through, so the listener takes one where it may, and the namespace
    // alone must keep the command out; elsewhere the TCP rows hold through the ruleset only.
    const Socket tcp = dual_stack_socket(SOCK_STREAM, {443, 80, 0});
    const Socket udp = dual_stack_socket(SOCK_DGRAM, {0});
    ASSERT_TRUE(tcp.valid() && udp.valid()) << std::strerror(errno);
    std::vector<std::string> addresses = {"127.0.0.1", "::1"};
    for (const std::string& address : machine_addresses()) addresses.push_back(address);
    struct Probe {
        std::string what;
        std::string command;
        int code;  // the command's exit code
    };
    std::vector<Probe> probes;
    for (const std::string& address : addresses) {
        const std::string family = address.find(':') != std::string::npos ? "AF_INET6" : "AF_INET";
        const std::string to = "('" + address + "', ";
        probes.push_back({"TCP to " + address, connects(family, to + std::to_string(tcp.port) + ")"), 1});
        probes.push_back({"UDP to " + address,
                          "python3 -c \"import socket; s = socket.socket(socket." + family +
                              ", socket.SOCK_DGRAM); s.settimeout(2); s.sendto(b'x', " + to +
                              std::to_string(udp.port) + ")); s.recvfrom(8)\"",
                          1});
    }
    probes.push_back(
        {"Multipath TCP",
         "python3 -c \"import socket, sys\ntry: socket.socket(socket.AF_INET, socket.SOCK_STREAM, "
         "262)\nexcept OSError: sys.exit(3)\"",
         3});
    for (const Probe& probe : probes) {
        const ordered_json result = run(probe.command, full());
        EXPECT_EQ(result["code"], probe.code) << probe.what << "\n" << result.dump();
        EXPECT_EQ(result["network"], "web") << probe.what;
        EXPECT_FALSE(tcp.received()) << probe.what;
        EXPECT_FALSE(udp.received()) << probe.what;
    }

    // The namespace has pasta's interface, with a default route through it; once the command has ended,
    // nothing is left in its namespaces (pasta included).
    const ordered_json route =
        run("awk '$2 == \"00000000\" { print $1 }' /proc/net/route; readlink /proc/self/ns/user", full());
    ASSERT_EQ(route["code"], 0) << route.dump();
    EXPECT_EQ(route["network"], "web");
    std::istringstream lines(route["stdout"].get<std::string>());
    std::string interface;
    std::string user_namespace;
    std::getline(lines, interface);
    std::getline(lines, user_namespace);
    const std::string out = route["stdout"];
    EXPECT_FALSE(interface.empty()) << out;
    EXPECT_NE(interface, "lo") << out;
    ASSERT_TRUE(user_namespace.starts_with("user:[")) << route.dump();
    EXPECT_EQ(processes_in_user_namespace(user_namespace), std::vector<std::string>{});

    // With the web refused, or without pasta, the guest has no network at all.
    CommandConfinement offline = full();
    offline.web = false;
    CommandConfinement without_pasta = full();
    without_pasta.pasta = (readable_ / "no-pasta").string();
    for (const CommandConfinement& confinement : {offline, without_pasta}) {
        const ordered_json none = run("awk 'NR > 1' /proc/net/route | wc -l", confinement);
        EXPECT_EQ(none["stdout"], "0\n") << none.dump();
        EXPECT_EQ(none["network"], "off");
    }
}

// One memory cap holds for the whole guest: an allocation beyond it fails, a modest one works, and the
// result says how the cap applied.
TEST_F(CommandSandbox, AnAllocationBeyondTheGuestsMemoryCapFails) {
    if (skip_without_namespaces()) GTEST_SKIP() << "no user namespaces, " << expected_.source();
    CommandConfinement capped = full();
    capped.memory_bytes = 256LL << 20;
    const ordered_json modest = run("python3 -c 'b = bytearray(32 << 20); print(len(b))'", capped);
    EXPECT_EQ(modest["code"], 0) << modest.dump();
    EXPECT_EQ(modest["stdout"], "33554432\n");
    const ordered_json beyond = run("python3 -c 'b = bytearray(512 << 20); print(len(b))'", capped);
    EXPECT_NE(beyond["code"], 0) << beyond.dump();
    EXPECT_EQ(beyond["stdout"], "");
    const std::string memory = beyond["memory"];
    EXPECT_TRUE(memory == "scope" || memory == "limits") << memory;
}

}  // namespace
}  // namespace zumli
