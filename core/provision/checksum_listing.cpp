/*
 * Finds one file's SHA-256 digest in a sha256sum-style listing and fetches such a listing over
 * HTTP. fetch_checksum_listing streams the body into memory, stopping past 1 MiB, and hands it
 * back only after a complete 2xx reply. It also reports whether the fetch stalled or was
 * cancelled. listed_checksum then scans that text line by line.
 */
#include "core/provision/checksum_listing.h"

#include "core/common/http_client.h"

namespace zumli {
namespace {

// A checksum listing holds a few dozen lines; anything far larger is not one.
constexpr std::size_t kChecksumListingLimit = 1 << 20;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// Only A–F are folded, since the text has already passed is_hex_digest.
std::string lower_hex(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

bool is_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

// Each line loses its trailing '\r'. The digest is the text before the first blank, and the name
// is what follows the blanks, with a leading '*' and any folder removed. So "AB…
// ./ollama-linux-amd64.tar.zst" yields the name "ollama-linux-amd64.tar.zst". Lines without a
// blank, or with a digest that is not 64 hex characters, are skipped. The first valid match wins.
std::string listed_checksum(std::string_view listing, std::string_view file_name) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(start, end - start);
        // A last line without a newline still ends the loop, because start then passes the size.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) continue;
        const std::string_view digest = line.substr(0, blank);
        std::string_view name = line.substr(blank);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        if (!name.empty() && name.front() == '*') name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        if (name == file_name && is_hex_digest(digest)) return lower_hex(digest);
    }
    return {};
}

ChecksumListingFetch fetch_checksum_listing(const std::string& url, std::chrono::milliseconds stall_limit,
                                            const CancelToken& cancel, std::chrono::milliseconds idle_tick) {
    HttpRequest request;
    request.url = url;
    request.follow_redirects = true;
    request.head_timeout = stall_limit;
    request.stall_timeout = stall_limit;
    request.idle_tick = idle_tick;
    request.cancel = cancel;
    std::string listing;
    // Only a 2xx head lets the body through. The chunk callback returns false once the text passes
    // the limit, which ends the stream.
    const HttpResult result = http_stream(
        request, [](long status, std::optional<long long>) { return is_success(status); },
        [&listing](std::string_view chunk) {
            listing.append(chunk);
            return listing.size() <= kChecksumListingLimit;
        });
    ChecksumListingFetch fetched;
    fetched.cancelled = result.failure == HttpFailure::cancelled;
    fetched.stalled = result.stalled;
    // A listing is kept only after a clean, successful fetch. Otherwise it stays empty, and
    // listed_checksum finds nothing in it.
    if (result.failure == HttpFailure::none && is_success(result.status))
        fetched.listing = std::move(listing);
    return fetched;
}

}  // namespace zumli
