#include "core/workspace/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/common/system_error.h"
#include "core/common/utf8.h"
#include "core/workspace/confined_fs.h"
#include "core/workspace/resolve_in_root.h"
#include "core/workspace/unicode_case.h"

namespace zumli {
namespace {

Outcome system_failure(int error) {
    return Outcome::failure(system_error_text(error));
}

struct ListingEntry {
    std::string name;
    bool dir;
    std::uint64_t size;
    std::string key;  // the lower-cased name, for ordering only
};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos;
         at = found + from.size()) {
        out.append(text.substr(at, found - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

// Opens the resolved target's folder and name, walking from the work folder without following links.
int open_target(const Resolution& resolved, bool create_parents, ConfinedEntry& entry) {
    return open_parent(resolved.root, names_below_root(resolved), create_parents, entry);
}

// Writes `bytes` to a new file beside `entry`, then renames it over the name (the kit's atomic write, the
// folder synced after): a hard link to the old file (maybe outside the work folder) keeps its content, and a
// crash leaves the old file or the new one, never half of one. The old file's permission bits carry over. A
// link at the name is refused as opening through it would be (a dangling link: ENOENT).
int write_file(const ConfinedEntry& entry, const std::string& bytes) {
    const int folder = entry.folder.get();
    std::optional<unsigned> old_mode;
    struct stat info {};
    if (::fstatat(folder, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            UniqueFd probe;
            const int error = open_entry(folder, entry.name, O_RDONLY | O_NONBLOCK, probe);
            return error != 0 ? error : ELOOP;
        }
        old_mode = info.st_mode & 07777U;
    } else if (errno != ENOENT) {
        return errno;
    }

    AtomicWriteOptions options;
    options.temporary_prefix = ".zumli-write-";
    options.create_mode = 0666;
    options.final_mode = old_mode;
    return write_atomically_at(folder, entry.name, bytes, options);
}

int read_file(const ConfinedEntry& entry, std::size_t limit, std::string& bytes) {
    UniqueFd file;
    if (const int error = open_entry(entry.folder.get(), entry.name, O_RDONLY | O_NONBLOCK, file))
        return error;
    return read_all(file.get(), limit, bytes);
}

}  // namespace

Outcome fs_list(const std::string& root, const std::string& path) {
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    UniqueFd folder;
    if (const int error = open_folder(resolved.root, names_below_root(resolved), false, folder)) {
        return system_failure(error);
    }
    DIR* stream = ::fdopendir(folder.get());
    if (stream == nullptr) return system_failure(errno);
    folder.release();

    std::vector<ListingEntry> entries;
    errno = 0;
    while (const dirent* item = ::readdir(stream)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        struct stat info {};
        // An entry that vanished or cannot be read is left out.
        if (::fstatat(::dirfd(stream), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = 0;
            continue;
        }
        const bool dir = S_ISDIR(info.st_mode);
        const bool plain = !dir && !S_ISLNK(info.st_mode);
        std::string name = decode_utf8_lenient(item->d_name);
        std::string key = lower_case_full(name);
        entries.push_back(
            {std::move(name), dir, plain ? static_cast<std::uint64_t>(info.st_size) : 0U, std::move(key)});
        errno = 0;
    }
    ::closedir(stream);

    std::stable_sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
        if (a.dir != b.dir) return a.dir;
        return a.key < b.key;
    });
    if (entries.size() > kListingCap) entries.resize(kListingCap);

    ordered_json listing = ordered_json::array();
    for (const ListingEntry& entry : entries) {
        ordered_json item;
        item["name"] = entry.name;
        item["dir"] = entry.dir;
        item["size"] = entry.size;
        listing.push_back(std::move(item));
    }
    return Outcome::success(std::move(listing));
}

Outcome fs_read(const std::string& root, const std::string& path) {
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    ConfinedEntry entry;
    if (const int error = open_target(resolved, false, entry)) return system_failure(error);
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, 0) != 0) return system_failure(errno);
    if (S_ISDIR(info.st_mode)) return Outcome::failure(std::string(kReadIsFolder));
    if (static_cast<std::uint64_t>(info.st_size) > kReadLimitBytes) {
        return Outcome::failure(std::string(kReadTooLarge));
    }
    std::string bytes;
    // One byte more than the limit tells a file that grew since the size check.
    if (const int error = read_file(entry, kReadLimitBytes + 1, bytes)) return system_failure(error);
    if (bytes.size() > kReadLimitBytes) return Outcome::failure(std::string(kReadTooLarge));
    if (std::string_view(bytes).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) {
        return Outcome::failure(std::string(kReadBinary));
    }
    std::string text = decode_utf8_lenient(bytes);
    const std::size_t keep = utf8_prefix_bytes(text, kReadLimitChars);
    if (keep < text.size()) {
        text.resize(keep);
        text.append(kReadCutMarker);
    }
    return Outcome::success(std::move(text));
}

Outcome fs_write(const std::string& root, const std::string& path, const std::string& content) {
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    // The parents of an existing folder exist, so making them first changes nothing for the folder test.
    ConfinedEntry entry;
    if (const int error = open_target(resolved, true, entry)) return system_failure(error);
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
        return Outcome::failure(std::string(kWriteIsFolder));
    }
    if (const int error = write_file(entry, content)) return system_failure(error);
    return Outcome::success();
}

Outcome fs_edit(const std::string& root, const std::string& path, const std::string& old,
                const std::string& replacement) {
    if (old.empty()) return Outcome::failure(std::string(kEditEmptyOld));
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    ConfinedEntry entry;
    if (const int error = open_target(resolved, false, entry)) return system_failure(error);
    // The whole file is held (twice) while it is edited, so it is bounded as a read is.
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, 0) != 0) return system_failure(errno);
    if (static_cast<std::uint64_t>(info.st_size) > kReadLimitBytes) {
        return Outcome::failure(std::string(kReadTooLarge));
    }
    std::string bytes;
    if (const int error = read_file(entry, kReadLimitBytes + 1, bytes)) return system_failure(error);
    if (bytes.size() > kReadLimitBytes) return Outcome::failure(std::string(kReadTooLarge));
    if (decode_utf8_lenient(bytes) != bytes) return Outcome::failure(std::string(kEditNotUtf8));

    const bool crlf = bytes.find("\r\n") != std::string::npos;
    const std::string text = crlf ? replace_all(bytes, "\r\n", "\n") : std::move(bytes);
    const std::string needle = replace_all(old, "\r\n", "\n");
    const std::string inserted = replace_all(replacement, "\r\n", "\n");

    std::size_t count = 0;
    std::size_t first = std::string::npos;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        if (count++ == 0) first = at;
    }
    if (count == 0) return Outcome::failure(std::string(kEditNotFound));
    if (count > 1) return Outcome::failure(std::to_string(count) + std::string(kEditManySuffix));

    std::string edited = text.substr(0, first) + inserted + text.substr(first + needle.size());
    if (crlf) edited = replace_all(edited, "\n", "\r\n");
    if (const int error = write_file(entry, edited)) return system_failure(error);
    return Outcome::success(std::string(kEditDone));
}

Outcome fs_mkdir(const std::string& root, const std::string& path) {
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    UniqueFd folder;
    if (const int error = open_folder(resolved.root, names_below_root(resolved), true, folder)) {
        return system_failure(error);
    }
    return Outcome::success();
}

namespace {

// When the last name of `path` is a link in a folder inside the work folder, removes that link (wherever it
// points) and returns true; otherwise returns false and leaves the deletion to the general path.
bool delete_link_itself(const std::string& root, const std::string& path, Outcome& outcome) {
    const std::string_view trimmed = trim_white_space(path);
    const auto names = path_names(trimmed);
    if (names.empty() || names.back() == "." || names.back() == "..") return false;
    const std::string_view last = names.back();
    std::string parent(trimmed.substr(0, static_cast<std::size_t>(last.data() - trimmed.data())));
    if (parent.empty()) parent = ".";
    const Resolution folder = resolve_in_root(root, parent);
    if (!folder.ok()) return false;
    std::vector<std::string> below = names_below_root(folder);
    below.emplace_back(last);
    ConfinedEntry entry;
    if (open_parent(folder.root, below, false, entry) != 0) return false;
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
        return false;
    }
    outcome = ::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 ? Outcome::success()
                                                                         : system_failure(errno);
    return true;
}

}  // namespace

Outcome fs_delete(const std::string& root, const std::string& path) {
    if (path.size() > kPathMaxBytes) return Outcome::failure(std::string(kInvalidPath));
    if (Outcome outcome = Outcome::success(); delete_link_itself(root, path, outcome)) return outcome;
    const Resolution resolved = resolve_in_root(root, path);
    if (!resolved.ok()) return Outcome::failure(resolved.error);
    if (names_below_root(resolved).empty()) return Outcome::failure(std::string(kDeleteRoot));
    ConfinedEntry entry;
    if (const int error = open_target(resolved, false, entry)) return system_failure(error);
    // The entry itself decides: a link is removed as a link even when it points to a folder.
    struct stat info {};
    if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return system_failure(errno);
    }
    const int error = S_ISDIR(info.st_mode)
                          ? remove_tree(entry.folder.get(), entry.name)
                          : (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 ? 0 : errno);
    if (error != 0) return system_failure(error);
    return Outcome::success();
}

}  // namespace zumli
