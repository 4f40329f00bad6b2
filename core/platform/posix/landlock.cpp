#include "core/platform/posix/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zumli {
namespace {

// Access rights newer than the system's kernel headers may know; values are the kernel's ABI.
constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;               // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;            // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;            // ABI 5
constexpr std::uint64_t kBindTcp = 1ULL << 0;              // ABI 4
constexpr std::uint64_t kConnectTcp = 1ULL << 1;           // ABI 4
constexpr std::uint64_t kScopeAbstractSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;          // ABI 6
constexpr std::uint64_t kWebPorts[] = {80, 443};

// The kernel's rule for a TCP port (struct landlock_net_port_attr).
struct NetPortRule {
    std::uint64_t allowed_access;
    std::uint64_t port;
};
constexpr int kRuleNetPort = 2;

// The rights a kernel of a given ABI knows; every one of them is handled, so what no rule grants is denied.
std::uint64_t handled_rights(int abi) {
    std::uint64_t rights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile |
                           kMakeChar | kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

constexpr std::uint64_t kReadEverywhere = kExecute | kReadFile | kReadDir;
// Device nodes are never made (a block device in the work folder would open the disk itself).
constexpr std::uint64_t kWriteBelow = kReadEverywhere | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir |
                                      kMakeReg | kMakeSock | kMakeFifo | kMakeSym | kRefer | kTruncate;
constexpr std::uint64_t kDeviceUse = kReadFile | kWriteFile | kTruncate | kIoctlDev;

constexpr const char* kDevices[] = {"/dev/null",   "/dev/zero",    "/dev/full",
                                    "/dev/random", "/dev/urandom", "/dev/tty"};

// The kernel's attribute layout; older kernels accept the shorter prefix.
struct RulesetAttributes {
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;
    std::uint64_t scoped = 0;
};

int create_ruleset(const void* attributes, std::size_t size, std::uint32_t flags) {
    return static_cast<int>(::syscall(SYS_landlock_create_ruleset, attributes, size, flags));
}

// Adds a rule for the file or folder at `path`; a missing device is skipped by the caller.
int add_path_rule(int ruleset, const char* path, std::uint64_t rights) {
    const int target = ::open(path, O_PATH | O_CLOEXEC);
    if (target < 0) return errno;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = target;
    const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    const int error = added == 0 ? 0 : errno;
    ::close(target);
    return error;
}

}  // namespace

int landlock_abi() {
    const int abi = create_ruleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? abi : 0;
}

WriteConfinement::~WriteConfinement() {
    if (fd_ >= 0) ::close(fd_);
}

WriteConfinement::WriteConfinement(WriteConfinement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), abi_(other.abi_) {}

WriteConfinement& WriteConfinement::operator=(WriteConfinement&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        abi_ = other.abi_;
    }
    return *this;
}

int WriteConfinement::prepare(const std::vector<std::string>& writable_folders, TcpRule tcp, int abi_cap) {
    int abi = create_ruleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi <= 0) return errno;
    if (abi_cap > 0 && abi > abi_cap) abi = abi_cap;
    const std::uint64_t handled = handled_rights(abi);
    RulesetAttributes attributes;
    attributes.handled_access_fs = handled;
    std::size_t size = sizeof attributes.handled_access_fs;
    if (abi >= kLandlockNetworkAbi) {
        attributes.handled_access_net = kBindTcp | kConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= kLandlockScopeAbi) {
        attributes.scoped = kScopeAbstractSocket | kScopeSignal;
        size = sizeof attributes;
    }
    const int ruleset = create_ruleset(&attributes, size, 0);
    if (ruleset < 0) return errno;
    WriteConfinement built;
    built.fd_ = ruleset;
    built.abi_ = abi;

    if (abi >= kLandlockNetworkAbi && tcp == TcpRule::web) {
        for (const std::uint64_t port : kWebPorts) {
            const NetPortRule rule{kConnectTcp, port};
            if (::syscall(SYS_landlock_add_rule, ruleset, kRuleNetPort, &rule, 0) != 0) return errno;
        }
    }
    if (const int error = add_path_rule(ruleset, "/", kReadEverywhere & handled)) return error;
    for (const std::string& folder : writable_folders) {
        if (const int error = add_path_rule(ruleset, folder.c_str(), kWriteBelow & handled)) return error;
    }
    for (const char* device : kDevices) {
        const int error = add_path_rule(ruleset, device, kDeviceUse & handled);
        // A missing device (a minimal container) or a terminal the process cannot open is not needed.
        if (error != 0 && error != ENOENT && error != ENXIO && error != EACCES) return error;
    }
    *this = std::move(built);
    return 0;
}

int allow_writes_beneath(int ruleset_fd, const char* path) noexcept {
    // The ruleset handles the rights of the ABI it was made for, which may be below the kernel's (tests cap
    // it): the first set it accepts is that one.
    for (int abi = landlock_abi(); abi >= 1; --abi) {
        const int error = add_path_rule(ruleset_fd, path, kWriteBelow & handled_rights(abi));
        if (error != EINVAL) return error;
    }
    return EINVAL;
}

int enforce_write_confinement(int ruleset_fd) noexcept {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (::syscall(SYS_landlock_restrict_self, ruleset_fd, 0) != 0) return errno;
    return 0;
}

}  // namespace zumli
