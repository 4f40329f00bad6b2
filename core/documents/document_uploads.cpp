/*
 * Keeps the uploads in progress in a map from increasing numbers to a temporary file path with its
 * announced and received byte counts, all under one mutex. begin creates the empty private file
 * and records the announced size, append decodes a base64 piece and adds it to the end of the
 * file, and take hands the path over once every announced byte has arrived. discard and the
 * destructor remove the files still tracked. A file handed over by take is no longer tracked, so
 * only its new owner removes it.
 */
#include "core/documents/document_uploads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/system_error.h"
#include "core/documents/document.h"
#include "core/documents/scan_leftovers.h"
#include "core/platform/posix/fd_io.h"
#include "core/platform/posix/private_files.h"

namespace zumli {
namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// How many uploads may wait at once: the composer holds at most eight attachments.
constexpr std::size_t kMaxWaitingUploads = 32;

}  // namespace

// Trailing '=' are dropped in any number; each character adds six bits and every full eight bits
// make a byte. Three characters give 18 bits, so two bytes, and the two bits left over are
// dropped; a length of 4n+1 leaves too few bits for a byte and is refused.
std::optional<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int value = base64_value(c);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

DocumentUploads::DocumentUploads(std::filesystem::path folder, std::uint64_t max_bytes)
    : folder_(std::move(folder)), max_bytes_(max_bytes) {}

DocumentUploads::~DocumentUploads() {
    for (const auto& [id, upload] : uploads_) ::unlink(upload.path.c_str());
}

Outcome DocumentUploads::begin(std::uint64_t size) {
    // Checked before taking the lock and before any file exists.
    if (size > max_bytes_) return Outcome::failure(document_too_large_text(max_bytes_));
    std::lock_guard lock(mutex_);
    // The oldest waiting upload makes room: a page that stopped halfway never sends its discard.
    if (uploads_.size() >= kMaxWaitingUploads) {
        ::unlink(uploads_.begin()->second.path.c_str());
        // Numbers only grow, so the map's first entry is the oldest waiting upload.
        uploads_.erase(uploads_.begin());
    }
    PrivateFile file = create_private_file(folder_, kUploadFilePrefix);
    if (file.path.empty())
        return Outcome::failure(std::string(kUploadWriteText) + system_error_text(file.error));
    ::close(file.fd);
    const std::uint64_t id = next_++;
    uploads_[id] = Upload{file.path, size, 0};
    return Outcome::success({{"upload", id}});
}

Outcome DocumentUploads::append(std::uint64_t upload, std::string_view base64) {
    // Decoding happens before taking the lock, so a large piece does not hold up other uploads
    // while it is decoded.
    auto bytes = decode_base64(base64);
    if (!bytes) return Outcome::failure(std::string(kDocumentDamagedText));
    std::lock_guard lock(mutex_);
    auto found = uploads_.find(upload);
    if (found == uploads_.end()) return Outcome::failure(std::string(kUploadUnknownText));
    Upload& target = found->second;
    // A piece that would pass the announced size is refused whole, and nothing of it is written.
    if (target.received + bytes->size() > target.expected)
        return Outcome::failure(document_too_large_text(max_bytes_));
    const UniqueFd fd(::open(target.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return Outcome::failure(std::string(kUploadWriteText) + system_error_text(errno));
    if (const int error = write_all(fd.get(), *bytes); error != 0)
        return Outcome::failure(std::string(kUploadWriteText) + system_error_text(error));
    // The count grows only after the whole piece is written, so a failed write leaves it
    // unchanged.
    target.received += bytes->size();
    return Outcome::success({{"received", target.received}});
}

std::optional<std::string> DocumentUploads::take(std::uint64_t upload) {
    std::lock_guard lock(mutex_);
    auto found = uploads_.find(upload);
    if (found == uploads_.end() || found->second.received != found->second.expected) return std::nullopt;
    std::string path = std::move(found->second.path);
    uploads_.erase(found);
    return path;
}

void DocumentUploads::discard(std::uint64_t upload) {
    std::lock_guard lock(mutex_);
    auto found = uploads_.find(upload);
    if (found == uploads_.end()) return;
    ::unlink(found->second.path.c_str());
    uploads_.erase(found);
}

}  // namespace zumli
