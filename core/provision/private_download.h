// A download written to a private temporary file (mode 0600, a fresh name) and hashed as its bytes arrive.
// The file is removed when the object goes out of scope, or earlier by `discard`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/sha256.h"

namespace zumli {

class PrivateDownload {
  public:
    PrivateDownload() = default;
    PrivateDownload(const PrivateDownload&) = delete;
    PrivateDownload& operator=(const PrivateDownload&) = delete;
    ~PrivateDownload() { discard(); }

    // Creates the file in `folder`; false (and `error`) when it cannot be made.
    bool open(const std::filesystem::path& folder);
    bool is_open() const { return fd_ >= 0; }
    int error() const { return error_; }  // the errno of the last failure
    const std::string& path() const { return path_; }
    Sha256& hash() { return hash_; }

    bool append(std::string_view chunk);
    // Closes the file, keeping it for reading by path.
    bool finish();
    void discard();

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    Sha256 hash_;
};

}  // namespace zumli
