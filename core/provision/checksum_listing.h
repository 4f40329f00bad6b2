// The release's published SHA-256 sums: fetching the listing and finding one file's digest in it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/stall_limits.h"

namespace zumli {

// The expected digest (lower case) of `file_name` in a sha256sum listing: lines "<64 hex> <name>", the name
// possibly marked binary ("*name") or given with a folder ("./name"). Empty when it is not listed.
std::string listed_checksum(std::string_view listing, std::string_view file_name);

struct ChecksumListingFetch {
    std::string listing;   // empty when it cannot be had or is far too large to be one
    bool stalled = false;  // no byte came for the stall limit
    bool cancelled = false;
};

// Fetches the listing at `url`, redirects followed. No byte for `stall_limit` ends it (0: no limit);
// cancelling `cancel` ends it at once.
ChecksumListingFetch fetch_checksum_listing(const std::string& url, std::chrono::milliseconds stall_limit,
                                            const CancelToken& cancel,
                                            std::chrono::milliseconds idle_tick = kIdleTick);

}  // namespace zumli
