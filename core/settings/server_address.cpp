/*
 * Checks an OpenAI-compatible server address by splitting it into scheme, authority and path and
 * testing each against a small character set. It also turns an accepted address into the base URL
 * that requests start from. A key is accepted when it is printable ASCII of bounded length.
 */
#include "core/settings/server_address.h"

#include <string>

namespace zumli {
namespace {

constexpr std::size_t kAddressMaxLength = 255;
constexpr std::size_t kKeyMaxLength = 4096;

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool path_character(char c) {
    return host_character(c) || c == '/' || c == '~';
}

bool port_acceptable(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    // With five digits at most, stoi cannot overflow; the range check then rejects values such as
    // 99999.
    return std::stoi(std::string(port)) <= 65535;
}

// The scheme's length ("http://" or "https://"), 0 for anything else.
std::size_t scheme_length(std::string_view address) {
    if (address.starts_with("https://")) return 8;
    if (address.starts_with("http://")) return 7;
    return 0;
}

}  // namespace

bool openai_address_acceptable(std::string_view address) {
    if (address.empty() || address.size() > kAddressMaxLength) return false;
    const std::size_t scheme = scheme_length(address);
    if (scheme == 0) return false;
    std::string_view rest = address.substr(scheme);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.empty()) return false;
    // A bracketed IPv6 host needs at least two characters between the brackets ("[::1]" closes at
    // 4) and may be followed only by ":port".
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || close < 3) return false;
        for (char c : authority.substr(1, close - 1))
            if (!(host_character(c) || c == ':')) return false;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !port_acceptable(after.substr(1)))) return false;
    } else {
        std::string_view host = authority;
        // The last colon splits off the port, so "host:80" checks "80"; in "a:b:80" the host "a:b"
        // keeps a colon and fails.
        if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
            if (!port_acceptable(host.substr(colon + 1))) return false;
            host = host.substr(0, colon);
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!host_character(c)) return false;
    }
    for (char c : path)
        if (!path_character(c)) return false;
    return true;
}

std::string openai_base_url(std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    std::string base(address);
    const std::size_t scheme = scheme_length(address);
    if (address.substr(scheme).find('/') == std::string_view::npos) base += "/v1";
    return base;
}

bool openai_key_acceptable(std::string_view key) {
    if (key.size() > kKeyMaxLength) return false;
    // The range 0x21..0x7e excludes space, control characters and every non-ASCII byte; where char
    // is signed, such bytes are negative and fail the first test.
    for (char c : key)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace zumli
