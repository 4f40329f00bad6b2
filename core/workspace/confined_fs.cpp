#include "core/workspace/confined_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zumli {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

int open_root(const std::string& root, UniqueFd& out) {
    const int fd = ::open(root.c_str(), kFolderFlags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
}

// Opens the folder `name` of `folder`; with `create` makes it first when missing.
int step_into(const UniqueFd& folder, const std::string& name, bool create, UniqueFd& out) {
    int error = open_entry(folder.get(), name, kFolderFlags, out);
    if (error == ENOENT && create) {
        if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        error = open_entry(folder.get(), name, kFolderFlags, out);
    }
    // Something that is not a folder (a file, a link) holds the name of a folder to create.
    if (create && (error == ENOTDIR || error == ELOOP || error == ENOENT)) return EEXIST;
    return error;
}

int walk(const std::string& root, const std::vector<std::string>& names, std::size_t count, bool create,
         UniqueFd& out) {
    UniqueFd current;
    if (const int error = open_root(root, current)) return error;
    for (std::size_t i = 0; i < count; ++i) {
        UniqueFd next;
        if (const int error = step_into(current, names[i], create, next)) return error;
        current = std::move(next);
    }
    out = std::move(current);
    return 0;
}

bool is_dot_or_dot_dot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Folders open at once while a tree is removed. A deeper folder is moved up to the top of the tree first,
// so any depth is removed with this many descriptors and no recursion.
constexpr std::size_t kRemovalDepth = 64;

// One folder being emptied: its stream (which owns the descriptor), its name in its parent, and whether the
// current pass removed anything (removing entries while reading a folder may hide some of them, so passes
// repeat until one finds nothing).
struct OpenLevel {
    DIR* stream;
    std::string name;
    bool removed_any = false;
};

class LevelStack {
  public:
    ~LevelStack() {
        for (OpenLevel& level : levels_) ::closedir(level.stream);
    }
    std::vector<OpenLevel>& levels() { return levels_; }
    int push(int parent, const std::string& name) {
        UniqueFd fd;
        if (const int error = open_entry(parent, name, kFolderFlags, fd)) return error;
        DIR* stream = ::fdopendir(fd.get());
        if (stream == nullptr) return errno;
        fd.release();  // now owned by the stream
        levels_.push_back({stream, name});
        return 0;
    }
    std::string pop() {
        std::string name = std::move(levels_.back().name);
        ::closedir(levels_.back().stream);
        levels_.pop_back();
        return name;
    }

  private:
    std::vector<OpenLevel> levels_;
};

// Moves the folder `name` of `from` into the top folder under a fresh name.
int hoist(int from, const std::string& name, int top, unsigned& counter) {
    for (;;) {
        const std::string fresh = ".zumli-deep-" + std::to_string(counter++);
        if (::renameat2(from, name.c_str(), top, fresh.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
}

}  // namespace

int open_entry(int folder, const std::string& name, int flags, UniqueFd& out, unsigned mode) {
    const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
        out = UniqueFd(fd);
        return 0;
    }
    const int error = errno;
    // O_NOFOLLOW meeting a link fails with ELOOP, or with ENOTDIR when a folder was asked for.
    struct stat info {};
    if ((error != ELOOP && error != ENOTDIR) ||
        ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
        return error;
    }
    if (::fstatat(folder, name.c_str(), &info, 0) != 0 && errno != ELOOP) return errno;
    return ELOOP;
}

int open_parent(const std::string& root, const std::vector<std::string>& names, bool create,
                ConfinedEntry& out) {
    if (names.empty()) {
        out.name.assign(1, '.');  // GCC 12 warns falsely (-Wrestrict) on assigning a literal here at -O3
        return open_root(root, out.folder);
    }
    out.name = names.back();
    return walk(root, names, names.size() - 1, create, out.folder);
}

int open_folder(const std::string& root, const std::vector<std::string>& names, bool create, UniqueFd& out) {
    return walk(root, names, names.size(), create, out);
}

int remove_tree(int folder, const std::string& name) {
    LevelStack stack;
    std::vector<OpenLevel>& levels = stack.levels();
    if (const int error = stack.push(folder, name)) return error;
    unsigned hoisted = 0;
    while (!levels.empty()) {
        OpenLevel& level = levels.back();
        const int fd = ::dirfd(level.stream);
        errno = 0;
        const dirent* entry = ::readdir(level.stream);
        if (entry == nullptr) {
            if (errno != 0) return errno;
            if (level.removed_any) {
                level.removed_any = false;
                ::rewinddir(level.stream);
                continue;
            }
            const std::string emptied = stack.pop();
            const int parent = levels.empty() ? folder : ::dirfd(levels.back().stream);
            if (::unlinkat(parent, emptied.c_str(), AT_REMOVEDIR) != 0 && (errno != ENOENT || levels.empty()))
                return errno;
            if (!levels.empty()) levels.back().removed_any = true;
            continue;
        }
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        const std::string child = entry->d_name;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return errno;
            }
            is_folder = S_ISDIR(info.st_mode);
        }
        int error = 0;
        if (!is_folder) {
            error = ::unlinkat(fd, child.c_str(), 0) == 0 ? 0 : errno;
        } else if (levels.size() < kRemovalDepth) {
            error = stack.push(fd, child);
            if (error == 0) continue;
        } else {
            error = hoist(fd, child, ::dirfd(levels.front().stream), hoisted);
            if (error == 0) levels.front().removed_any = true;
        }
        if (error != 0 && error != ENOENT) return error;
        level.removed_any = true;
    }
    return 0;
}

}  // namespace zumli
