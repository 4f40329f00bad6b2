/*
 * Extracts a tar archive, under any compression libarchive reads, into a canonical destination,
 * checking each entry as it comes. Entry paths go through confined_entry_path, and symbolic link
 * targets through the purely textual link_target_stays_inside. Once every entry is written,
 * link_leaving_folder walks the real tree and resolves chains of links through follow_inside
 * against the files now on disk. That final walk must come after extraction, because only then do
 * all the links exist. Every failure becomes a short reason string, and archive_reason adds
 * libarchive's own words where it has them.
 */
#include "core/provision/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace zumli {

namespace {

// Splits on '/' and drops empty and "." parts, but keeps ".." so callers can judge it:
// "./bin//ollama" gives {"bin", "ollama"}. The test `start <= size` lets a trailing slash end
// cleanly. With "a/", the last pass reads an empty part at start 2, skips it and breaks.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const auto part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// These deleters let unique_ptr free the libarchive handles on every early return of
// extract_archive.
struct ReadDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

// Links followed while judging one link before it counts as a loop (the system's own limit).
constexpr int kMaxLinkFollows = 40;

// Appends each name after a '/' to the root. The names come from split_path or from path elements,
// so none contains a '/' itself.
std::string joined(const std::filesystem::path& root, const std::vector<std::string>& names) {
    std::string path = root.string();
    for (const std::string& name : names) path += '/' + name;
    return path;
}

// Moves `position` (names below `root`) to where `target` leads from it, following the links found on the
// way. False when it climbs above `root`, is absolute, or loops.
bool follow_inside(const std::filesystem::path& root, std::vector<std::string>& position,
                   std::string_view target, int& follows) {
    // An empty or absolute target is refused, as link_target_stays_inside does for a single link.
    if (target.empty() || target.front() == '/') return false;
    for (const auto part : split_path(target)) {
        // A ".." with nothing left to pop would climb above `root`.
        if (part == "..") {
            if (position.empty()) return false;
            position.pop_back();
            continue;
        }
        // The path so far is checked on disk. If it is missing or not a link, the walk goes on by
        // its text, which is how a link with a missing target is judged as far as it goes.
        position.emplace_back(part);
        const std::string path = joined(root, position);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
        // `follows` is shared by reference through the recursion, so the whole chain counts toward
        // the limit of 40, not each level alone.
        if (++follows > kMaxLinkFollows) return false;
        // The buffer is one byte longer than st_size. If readlink fills it completely, the link
        // changed size between the two calls, and the check below refuses it.
        std::string next(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
        if (length < 0 || static_cast<std::size_t>(length) >= next.size()) return false;
        next.resize(static_cast<std::size_t>(length));
        // The link's own name is dropped because its target resolves from the folder that holds
        // it. The recursive call then moves `position` to where the target leads, and the
        // remaining parts carry on from there. With `s -> .`, each "s" leaves position empty, so
        // the first ".." of `s/s/s/../../..` fails.
        position.pop_back();
        if (!follow_inside(root, position, next, follows)) return false;
    }
    return true;
}

// Produces "what: libarchive's text", or just "what" when libarchive has no message.
std::string archive_reason(archive* handle, std::string_view what) {
    const char* text = archive_error_string(handle);
    return std::string(what) + (text != nullptr ? std::string(": ") + text : std::string{});
}

}  // namespace

// `out` is cleared first, so a refusal never leaves a partial path behind. Any ".." is refused,
// even one that stays inside, such as "a/../b".
bool confined_entry_path(std::string_view entry_path, std::string& out) {
    out.clear();
    if (entry_path.empty() || entry_path.front() == '/') return false;
    for (const auto part : split_path(entry_path)) {
        if (part == "..") {
            out.clear();
            return false;
        }
        if (!out.empty()) out += '/';
        out += part;
    }
    return true;
}

// A textual judgement made without touching the disk. For "bin/l", the target "../lib/x" goes from
// {bin} to {} and then to {lib, x}, so it is true. The target "../../x" pops an empty position, so
// it is false. An empty link path is refused.
bool link_target_stays_inside(std::string_view link_path, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string_view> position = split_path(link_path);
    if (position.empty()) return false;
    position.pop_back();  // the target is resolved from the folder holding the link
    for (const auto part : split_path(target)) {
        if (part == "..") {
            if (position.empty()) return false;
            position.pop_back();
        } else {
            position.push_back(part);
        }
    }
    return true;
}

// The error_code overloads keep the walk from throwing. The iterator does not descend through
// links to folders, so each link is judged from its own place only.
std::optional<std::string> link_leaving_folder(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(root, error);
    if (error) return "walk: " + error.message();
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error) return "walk: " + error.message();
        if (!walk->is_symlink(error)) continue;
        const std::filesystem::path relative = walk->path().lexically_relative(root);
        std::vector<std::string> position;
        // The start position holds the folders containing the link, relative to root. An
        // unreadable link counts as leaving.
        for (const auto& name : relative.parent_path()) position.push_back(name.string());
        std::error_code read_error;
        const std::filesystem::path target = std::filesystem::read_symlink(walk->path(), read_error);
        int follows = 0;
        if (read_error || !follow_inside(root, position, target.string(), follows)) return relative.string();
    }
    // An error from the last increment also ends the loop, so the error is checked once more here.
    if (error) return "walk: " + error.message();
    return std::nullopt;
}

std::optional<std::string> extract_archive(const std::filesystem::path& archive_path,
                                           const std::filesystem::path& destination) {
    std::error_code error;
    // A fully resolved prefix: libarchive's symlink guard then only has the archive's own links to judge.
    const auto root = std::filesystem::canonical(destination, error);
    if (error) return "destination: " + error.message();

    // Both handles are freed by their deleters on every path out of this function.
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return std::string("out of memory");
    archive_read_support_filter_all(reader.get());
    // Any compression filter is accepted, but only the tar format is.
    archive_read_support_format_tar(reader.get());
    // Besides restoring times, libarchive itself refuses to write through an existing symbolic
    // link or along a path containing "..". This is a second guard beside the checks made here.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Reads in blocks of 64 KiB.
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        return archive_reason(reader.get(), "open");
    }

    archive_entry* entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // Warnings pass; only ARCHIVE_FAILED or ARCHIVE_FATAL, both below ARCHIVE_WARN, stop the
        // extraction.
        if (next < ARCHIVE_WARN) return archive_reason(reader.get(), "read");

        const char* raw_path = archive_entry_pathname(entry);
        std::string path;
        if (!confined_entry_path(raw_path == nullptr ? "" : raw_path, path))
            return "entry outside the folder: " + std::string(raw_path == nullptr ? "" : raw_path);
        // Only entries such as "." or "./" clean to an empty path.
        if (path.empty()) continue;  // the archive's own "./"

        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // A hard link's target must be another entry inside the folder, not the folder itself. It
        // is rewritten to an absolute path under root, matching the rewritten entry paths.
        if (hardlink != nullptr) {
            std::string target;
            if (!confined_entry_path(hardlink, target) || target.empty())
                return "hard link outside the folder: " + path;
            archive_entry_set_hardlink(entry, (root / target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !link_target_stays_inside(path, target)) {
                return "link pointing outside the folder: " + path;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return "unsupported entry type: " + path;
        }
        // The entry is written at an absolute path under the canonical root, never relative to the
        // working folder.
        archive_entry_set_pathname(entry, (root / path).c_str());
        // No set-user-id, set-group-id or sticky bits from a download.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return archive_reason(writer.get(), "write");
        // Only regular files with a positive size carry data. Offsets are passed through, so
        // libarchive places each block where it belongs in the file.
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int status = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (status == ARCHIVE_EOF) break;
                if (status < ARCHIVE_WARN) return archive_reason(reader.get(), "read data");
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                    return archive_reason(writer.get(), "write data");
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return archive_reason(writer.get(), "finish");
    }
    // Closing can still fail, and such a failure fails the extraction.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) return archive_reason(writer.get(), "close");
    // Each link was judged alone as it came; together they may chain out of the folder.
    if (const auto leaving = link_leaving_folder(root))
        return "link resolving outside the folder: " + *leaving;
    return std::nullopt;
}

}  // namespace zumli
