#include "core/workspace/work_folder_guard.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace zumli {
namespace {

// The canonical form of a folder that exists; the text itself when it does not (it then holds nothing).
std::string canonical(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// `path` is `folder` or lies below it, comparing whole names.
bool within(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

}  // namespace

bool whole_home(const std::string& root, const AppFolders& app) {
    return !app.home.empty() && root == canonical(app.home);
}

std::string work_folder_refusal(const std::string& root, const AppFolders& app) {
    for (const std::string& folder : app.folders) {
        const std::string own = canonical(folder);
        if (within(root, own)) return std::string(kWorkFolderHoldsAppDataText);
        if (within(own, root) && !whole_home(root, app)) return std::string(kWorkFolderHoldsAppDataText);
    }
    return {};
}

bool inside_app_folder(const std::string& target, const AppFolders& app) {
    for (const std::string& folder : app.folders) {
        if (within(target, canonical(folder))) return true;
    }
    return false;
}

}  // namespace zumli
