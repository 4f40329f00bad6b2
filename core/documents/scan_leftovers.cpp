/*
 * Deletes, from one folder, the temporary reading files left behind by runs that never finished.
 * The folder is opened once, and every stat and unlink is made relative to that descriptor, so
 * each name is looked up in the very folder that was listed.
 */
#include "core/documents/scan_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string_view>

namespace zumli {

int remove_reading_leftovers(const std::filesystem::path& folder, std::chrono::seconds age) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return 0;
    // `fdopendir` takes over the descriptor on success and `closedir` releases it; only on failure
    // is it closed here.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder_fd), ::closedir);
    if (!listing) {
        ::close(folder_fd);
        return 0;
    }
    // Files changed after this moment are kept: with an age of 3600 seconds, anything touched in
    // the last hour stays.
    const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
    int removed = 0;
    while (const dirent* item = ::readdir(listing.get())) {
        const std::string_view name(item->d_name);
        if (!name.starts_with(kScanFilePrefix) && !name.starts_with(kOcrFilePrefix) &&
            !name.starts_with(kUploadFilePrefix))
            continue;
        struct stat info {};
        // Never followed through a link, only this user's own regular files.
        if (::fstatat(folder_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid() || info.st_mtime > before)
            continue;
        // Only unlinks that succeed are counted.
        if (::unlinkat(folder_fd, item->d_name, 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace zumli
