// The files the page hands over for reading, received in pieces (a page cannot give the core a path, and
// one call could not carry 200 MB) into private temporary files of this process. Each upload is known by
// a number; what is left when the app ends is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/outcome.h"

namespace zumli {

inline constexpr std::string_view kUploadUnknownText =
    "Ce fichier n'est plus disponible\u202f: joignez-le de nouveau.";
inline constexpr std::string_view kUploadWriteText =
    "Le fichier n'a pas pu être préparé pour la lecture\u202f: ";

class DocumentUploads {
  public:
    DocumentUploads(std::filesystem::path folder, std::uint64_t max_bytes);
    ~DocumentUploads();
    DocumentUploads(const DocumentUploads&) = delete;
    DocumentUploads& operator=(const DocumentUploads&) = delete;

    // A new upload of a file of `size` bytes: {"upload": number}, or the too-large error.
    Outcome begin(std::uint64_t size);
    // Appends the base64 `data` to the upload; more bytes than announced are refused.
    Outcome append(std::uint64_t upload, std::string_view base64);
    // The complete upload's file, now the caller's to remove; nothing when unknown or incomplete.
    std::optional<std::string> take(std::uint64_t upload);
    // Forgets an upload and removes its file; unknown numbers are ignored.
    void discard(std::uint64_t upload);

  private:
    struct Upload {
        std::string path;
        std::uint64_t expected = 0;
        std::uint64_t received = 0;
    };

    std::filesystem::path folder_;
    std::uint64_t max_bytes_;
    std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Upload> uploads_;
};

// Standard base64 (padding optional); nothing when the text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace zumli
