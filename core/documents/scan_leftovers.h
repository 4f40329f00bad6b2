// The temporary files of a reading (uploaded documents, a scanned page's picture, the recognised text) are
// removed by the reading on every path it returns by; those of a reading the app did not live to finish are
// removed at the next start.
#pragma once

#include <chrono>
#include <filesystem>

namespace zumli {

inline constexpr const char* kScanFilePrefix = "zumli-scan-";
inline constexpr const char* kOcrFilePrefix = "zumli-ocr-";
inline constexpr const char* kUploadFilePrefix = "zumli-document-";

// Removes this user's files of those three kinds directly in `folder` last changed more than `age` ago (a
// reading in progress, of another instance of the app, changes its files within its own time limit).
// Returns how many were removed.
int remove_reading_leftovers(const std::filesystem::path& folder, std::chrono::seconds age);

}  // namespace zumli
