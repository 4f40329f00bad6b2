/*
 * Confines a requested path to the canonical work folder. The root is canonicalized first, and the
 * request is trimmed of Unicode white space. The request is joined to the root unless it is
 * absolute, then normalized by names. The deepest existing ancestor of the result is
 * canonicalized, which resolves its links, and the missing names are re-attached as written. The
 * result is accepted only when its names begin with all of the root's names. A strict UTF-8
 * decoder serves the trimming, and path_names also serves names_below_root.
 */
#include "core/workspace/resolve_in_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/common/system_error.h"

namespace zumli {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the `length` bytes at the start of `bytes` as one well-formed UTF-8 sequence; kBad when they are
// not.
char32_t decode_sequence(std::string_view bytes, std::size_t length) {
    constexpr char32_t kBad = 0xFFFFFFFF;
    // A length of 0 comes from an invalid lead byte, and a short view comes from text that ends
    // mid-sequence. kBad is not white space, so trimming stops at either.
    if (length == 0 || bytes.size() < length) return kBad;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    char32_t value = 0;
    std::size_t expected = 0;
    if (lead < 0x80) {
        value = lead;
        expected = 1;
    } else if ((lead & 0xE0U) == 0xC0U) {
        value = lead & 0x1FU;
        expected = 2;
    } else if ((lead & 0xF0U) == 0xE0U) {
        value = lead & 0x0FU;
        expected = 3;
    } else if ((lead & 0xF8U) == 0xF0U) {
        value = lead & 0x07U;
        expected = 4;
    } else {
        return kBad;
    }
    if (expected != length) return kBad;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xC0U) != 0x80U) return kBad;
        value = (value << 6) | (byte & 0x3FU);
    }
    // Overlong forms are refused, so C0 A0 (a space written in two bytes) decodes to kBad and is
    // not trimmed.
    const bool overlong =
        (length == 2 && value < 0x80) || (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    return overlong ? kBad : value;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0U) == 0xC0U) return 2;
    if ((lead & 0xF0U) == 0xE0U) return 3;
    if ((lead & 0xF8U) == 0xF0U) return 4;
    return 0;
}

bool exists(const std::string& path) {
    // stat follows symbolic links, so a link whose target is missing counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// realpath(3) into a std::string; on failure returns false and leaves errno set.
bool canonicalize(const std::string& path, std::string& out) {
    // realpath with a null buffer allocates the result, and the unique_ptr frees it with std::free
    // on every path.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    out = resolved.get();
    return true;
}

template <typename Names>
std::string join_names(std::string_view base, const Names& names) {
    std::string out(base);
    for (const auto name : names) {
        // A slash is added only when the text does not already end with one, so a base of "/"
        // joined with "a" gives "/a", not "//a".
        if (out.empty() || out.back() != '/') out.push_back('/');
        out.append(name);
    }
    return out;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // Leading characters are decoded one by one. The first character that is not white space, or
    // an invalid byte, ends the loop. For example, "\xC2\xA0 a.txt" becomes "a.txt".
    while (!text.empty()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
        const char32_t c = decode_sequence(text, length);
        if (!is_white_space(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes to find the lead of the last character.
        // For example, "a\xE3\x80\x80" gives start 1, which decodes U+3000, and that character is
        // removed.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
            --start;
        }
        const char32_t c = decode_sequence(text.substr(start), text.size() - start);
        if (!is_white_space(c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::vector<std::string_view> path_names(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    // The test `at <= size` keeps a last name that has no slash after it. Empty pieces from "//"
    // or a trailing "/" are skipped, and relative text works too: "a/b" gives a, b.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> names_below_root(const Resolution& resolved) {
    const auto root = path_names(resolved.root);
    const auto target = path_names(resolved.target);
    // Skips as many leading names as the root has. This relies on the containment test having
    // proven those names equal, so the target has at least that many.
    return {target.begin() + static_cast<std::ptrdiff_t>(root.size()), target.end()};
}

Resolution resolve_in_root(const std::string& root, const std::string& path) {
    Resolution result;
    // A name holding a NUL byte cannot exist, and the system calls would silently cut the path there.
    if (root.find('\0') != std::string::npos) {
        result.error = std::string(kInvalidWorkFolderPrefix) + system_error_text(EINVAL);
        return result;
    }
    // A missing or unreadable work folder fails here with the system's text, before the request is
    // looked at.
    if (!canonicalize(root, result.root)) {
        result.error = std::string(kInvalidWorkFolderPrefix) + last_system_error_text();
        return result;
    }
    // Longer than any path the system accepts: refused before any work, however many names it holds.
    if (path.size() > kPathMaxBytes) {
        result.error = kInvalidPath;
        return result;
    }
    // The NUL test runs on the trimmed text because the trimmed text is what gets combined into
    // the path.
    const std::string_view trimmed = trim_white_space(path);
    if (trimmed.find('\0') != std::string_view::npos) {
        result.error = kInvalidPath;
        return result;
    }

    // Combine, then normalize lexically: "." is dropped, ".." removes the name before it (none at the top).
    const std::string combined = !trimmed.empty() && trimmed.front() == '/'
                                     ? std::string(trimmed)
                                     : result.root + "/" + std::string(trimmed);
    std::vector<std::string_view> names;
    // For example, root /w with "a/../../etc" gives names w, a, .., .., etc. These reduce to just
    // etc, so the result is /etc and the containment test refuses it.
    for (const auto name : path_names(combined)) {
        if (name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(name);
    }

    // Deepest existing ancestor, found by cutting one path string shorter name by name (linear, not a
    // rebuild per step); the missing names are re-attached as written.
    std::string ancestor = join_names("/", names);
    // For example, names w, new, f.txt give ends 2, 6, 12 in "/w/new/f.txt". If only /w exists,
    // the path is cut to 6 ("/w/new") and then to 2 ("/w"), and the tail is new, f.txt.
    std::vector<std::size_t> ends;  // ends[i]: length of `ancestor` holding names[0..i]
    ends.reserve(names.size());
    for (std::size_t i = 0, length = 0; i < names.size(); ++i) {
        length += 1 + names[i].size();
        ends.push_back(length);
    }
    std::size_t kept = names.size();
    while (!exists(ancestor)) {
        // This is reached only when even "/" fails the existence test.
        if (kept == 0) {
            result.error = kInvalidPath;
            return result;
        }
        --kept;
        // With no names kept, the path is cut to "/", of length 1.
        ancestor.resize(kept == 0 ? 1 : ends[kept - 1]);
    }
    std::string canonical;
    // Canonicalizing resolves symbolic links in the existing part. A link that points outside the
    // folder therefore yields a target outside it, which the test below refuses.
    if (!canonicalize(ancestor, canonical)) {
        result.error = last_system_error_text();
        return result;
    }
    const std::vector<std::string_view> tail(names.begin() + static_cast<std::ptrdiff_t>(kept), names.end());
    result.target = join_names(canonical, tail);

    // Containment, name by name: "/work" does not contain "/workshop/a".
    const auto root_names = path_names(result.root);
    const auto target_names = path_names(result.target);
    bool inside = target_names.size() >= root_names.size();
    // A target equal to the root has the same names, so it counts as inside.
    for (std::size_t i = 0; inside && i < root_names.size(); ++i) inside = root_names[i] == target_names[i];
    if (!inside) {
        result.error = kOutsideWorkFolder;
        // Clearing the target means a failed resolution never carries a path to act on.
        result.target.clear();
    }
    return result;
}

}  // namespace zumli
