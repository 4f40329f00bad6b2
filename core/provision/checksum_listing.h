// The release's published SHA-256 sums: fetching the listing and finding one file's digest in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// The expected digest (lower case) of `file_name` in a sha256sum listing: lines "<64 hex> <name>", the name
// possibly marked binary ("*name") or given with a folder ("./name"). Nothing when it is not listed.
std::optional<std::string> listed_checksum(std::string_view listing, std::string_view file_name);

// Fetches the listing at `url`, redirects followed; nothing when it cannot be had or is far too large to be
// one.
std::optional<std::string> fetch_checksum_listing(const std::string& url);

}  // namespace zumli
