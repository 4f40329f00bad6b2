#include "core/workspace/confined_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Empties the open folder `fd` (owned by the caller's DIR stream).
int empty_folder(DIR* stream) {
    const int fd = ::dirfd(stream);
    // Passes repeat until one finds nothing: removing entries while reading a folder may hide some of them.
    for (;;) {
        ::rewinddir(stream);
        bool removed_any = false;
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            if (is_dot_or_dot_dot(entry->d_name)) continue;
            const std::string name = entry->d_name;
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
                folder = S_ISDIR(info.st_mode);
            }
            const int error =
                folder ? remove_tree(fd, name) : (::unlinkat(fd, name.c_str(), 0) == 0 ? 0 : errno);
            if (error != 0 && error != ENOENT) return error;
            removed_any = true;
            errno = 0;
        }
        if (errno != 0) return errno;
        if (!removed_any) return 0;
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
    UniqueFd fd;
    if (const int error = open_entry(folder, name, kFolderFlags, fd)) return error;
    DIR* stream = ::fdopendir(fd.get());
    if (stream == nullptr) return errno;
    fd.release();  // now owned by the stream
    const int error = empty_folder(stream);
    ::closedir(stream);
    if (error != 0) return error;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace zumli
