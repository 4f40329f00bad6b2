#include "core/platform/posix/private_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zumli {

std::filesystem::path temporary_folder() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && *value != '\0' ? std::filesystem::path(value) : std::filesystem::path("/tmp");
}

PrivateFile create_private_file(const std::filesystem::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    PrivateFile file;
    file.fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (file.fd < 0) {
        file.error = errno;
        return file;
    }
    file.path = buffer.data();
    return file;
}

PrivateFolder create_private_folder(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    PrivateFolder folder;
    if (mkdtemp(buffer.data()) == nullptr) {
        folder.error = errno;
        return folder;
    }
    folder.path = buffer.data();
    return folder;
}

SwapResult swap_into_place(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    SwapResult result;
    if (renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        result.previous = replacement;
        return result;
    }
    const int exchange_error = errno;
    if (exchange_error == ENOENT && access(replacement.c_str(), F_OK) == 0) {
        // Nothing at the target yet: a plain rename, refusing to replace anything that appeared meanwhile.
        if (renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return result;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            result.error = errno;
        } else if (access(target.c_str(), F_OK) == 0) {
            result.error = EEXIST;
        } else if (rename(replacement.c_str(), target.c_str()) != 0) {
            result.error = errno;
        }
        return result;
    }
    if (exchange_error != EINVAL && exchange_error != ENOSYS) {
        result.error = exchange_error;
        return result;
    }

    // File systems without an atomic exchange: move the target aside (to a fresh name beside it), then put
    // the replacement in its place, moving the target back if that fails.
    PrivateFolder aside = create_private_folder(target.parent_path(), ".previous-");
    if (aside.path.empty()) {
        result.error = aside.error;
        return result;
    }
    if (rename(target.c_str(), aside.path.c_str()) != 0) {
        result.error = errno;
        std::error_code ignored;
        std::filesystem::remove(aside.path, ignored);
        return result;
    }
    if (rename(replacement.c_str(), target.c_str()) != 0) {
        result.error = errno;
        // Renaming onto the empty folder it left puts the old target back where it was.
        rename(aside.path.c_str(), target.c_str());
        return result;
    }
    result.previous = aside.path;
    return result;
}

}  // namespace zumli
