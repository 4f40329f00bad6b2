/*
 * Decides whether a work folder or target path may be used by comparing it, as a whole-name prefix
 * through within, with the system folders, the app's folders and the home's secret paths. The
 * app's folders and the home are canonicalized with realpath at each check, while the root or
 * target is compared exactly as passed, so it must already be canonical. work_folder_refusal tests
 * the system folders, then the app folders, then the secrets, and returns the first refusal it
 * meets.
 */
#include "core/workspace/work_folder_guard.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace zumli {
namespace {

// The canonical form of a folder that exists; the text itself when it does not (it then holds nothing).
std::string canonical(const std::string& path) {
    // realpath with a null buffer allocates its result, which the unique_ptr releases with
    // std::free; a failure, such as a missing folder, leaves it null.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// `path` is `folder` or lies below it, comparing whole names.
bool within(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The boundary test keeps sibling names apart: within("/tmpx", "/tmp") fails on the 'x' after
    // the prefix, within("/tmp/a", "/tmp") passes on the '/', and "/" holds every absolute path.
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// Folders of the system: refused as work folders, with everything inside them (but the shared temporary
// folders, whose subfolders are the users' own).
constexpr const char* kSystemFolders[] = {"/etc",    "/usr",  "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                          "/libx32", "/boot", "/dev", "/proc", "/sys", "/run",   "/var"};
constexpr const char* kSharedTemporary[] = {"/tmp", "/var/tmp"};

bool system_folder(const std::string& root, const AppFolders& app) {
    const std::string home = app.home.empty() ? std::string() : canonical(app.home);
    // A home that lies under a system folder, such as one below /var, stays usable with everything
    // inside it.
    if (!home.empty() && within(root, home)) return false;
    if (root == "/" || root == "/home" || root == "/root" || root.starts_with("/root/")) return true;
    // Tested before the system list because /var/tmp lies inside /var: /tmp/x and /var/tmp/x are
    // allowed, while /tmp and /var/tmp themselves are refused further down.
    for (const char* shared : kSharedTemporary) {
        if (root != shared && within(root, shared)) return false;
    }
    for (const char* folder : kSystemFolders) {
        if (within(root, folder)) return true;
    }
    return root == "/tmp" || root == "/var/tmp";
}

}  // namespace

std::vector<std::string> secrets_in_home(const std::string& home) {
    std::vector<std::string> paths;
    if (home.empty() || home == "/") return paths;
    for (const std::string& name : kSecretsInHome) paths.push_back(home + "/" + name);
    return paths;
}

bool whole_home(const std::string& root, const AppFolders& app) {
    return !app.home.empty() && root == canonical(app.home);
}

std::string work_folder_refusal(const std::string& root, const AppFolders& app) {
    if (system_folder(root, app)) return std::string(kWorkFolderIsSystemText);
    for (const std::string& folder : app.folders) {
        const std::string own = canonical(folder);
        if (within(root, own)) return std::string(kWorkFolderHoldsAppDataText);
        if (within(own, root) && !whole_home(root, app)) return std::string(kWorkFolderHoldsAppDataText);
    }
    const std::string home = app.home.empty() ? std::string() : canonical(app.home);
    for (const std::string& secret : secrets_in_home(home)) {
        if (within(root, secret)) return std::string(kWorkFolderHoldsSecretsText);
        if (within(secret, root) && !whole_home(root, app)) return std::string(kWorkFolderHoldsSecretsText);
    }
    return {};
}

bool inside_app_folder(const std::string& target, const AppFolders& app) {
    for (const std::string& folder : app.folders) {
        if (within(target, canonical(folder))) return true;
    }
    return false;
}

bool holds_app_folder(const std::string& target, const AppFolders& app) {
    for (const std::string& folder : app.folders) {
        if (within(canonical(folder), target)) return true;
    }
    return false;
}

}  // namespace zumli
