#include "core/workspace/unicode_case.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

namespace zumli {
namespace {

// The simple one-to-one mappings come from the C library's tables for the built-in C.UTF-8 locale, which
// cover all of Unicode; the locale object is made once and never changed. Only the two mappings that are not
// one-to-one (U+0130, final sigma) are handled here.
locale_t unicode_locale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t simple_lower(char32_t c) {
    const locale_t locale = unicode_locale();
    if (locale == static_cast<locale_t>(nullptr)) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
}

bool is_cased(char32_t c) {
    const locale_t locale = unicode_locale();
    if (locale == static_cast<locale_t>(nullptr)) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    const auto wide = static_cast<wint_t>(c);
    return ::iswupper_l(wide, locale) || ::iswlower_l(wide, locale) || ::towlower_l(wide, locale) != wide ||
           ::towupper_l(wide, locale) != wide;
}

// Marks and punctuation that do not break a word for the final-sigma rule (the common ones).
bool is_case_ignorable(char32_t c) {
    return c == 0x27 || c == 0x2E || c == 0x3A || c == 0x5E || c == 0x60 || c == 0xA8 || c == 0xAD ||
           c == 0xAF || c == 0xB4 || c == 0xB7 || c == 0xB8 || c == 0x2018 || c == 0x2019 || c == 0x2024 ||
           c == 0x2027 || (c >= 0x2B0 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// An invalid byte is kept as this flag with the byte in the low bits.
constexpr char32_t kRawByte = 0x80000000;

// Splits UTF-8 into code points.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80               ? 1
                             : (lead & 0xE0U) == 0xC0U ? 2
                             : (lead & 0xF0U) == 0xE0U ? 3
                             : (lead & 0xF8U) == 0xF0U ? 4
                                                       : 0;
        char32_t value = length == 1   ? lead
                         : length == 2 ? (lead & 0x1FU)
                         : length == 3 ? (lead & 0x0FU)
                                       : (lead & 0x07U);
        bool valid = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            valid = (byte & 0xC0U) == 0x80U;
            value = (value << 6) | (byte & 0x3FU);
        }
        if (!valid) {
            out.push_back(kRawByte | lead);
            ++at;
            continue;
        }
        out.push_back(value);
        at += length;
    }
    return out;
}

void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A capital sigma becomes final when a cased letter comes before it and none after it (ignoring marks).
bool ends_word(const std::vector<char32_t>& points, std::size_t at) {
    bool before = false;
    for (std::size_t i = at; i > 0; --i) {
        const char32_t c = points[i - 1];
        if ((c & kRawByte) != 0 || is_case_ignorable(c)) continue;
        before = is_cased(c);
        break;
    }
    if (!before) return false;
    for (std::size_t i = at + 1; i < points.size(); ++i) {
        const char32_t c = points[i];
        if ((c & kRawByte) != 0 || is_case_ignorable(c)) continue;
        return !is_cased(c);
    }
    return true;
}

}  // namespace

std::string lower_case_full(std::string_view text) {
    const std::vector<char32_t> points = decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if ((c & kRawByte) != 0) {
            out.push_back(static_cast<char>(c & 0xFFU));
        } else if (c == 0x130) {
            out.append("i\xCC\x87");
        } else if (c == 0x3A3) {
            encode(ends_word(points, i) ? 0x3C2 : 0x3C3, out);
        } else {
            encode(simple_lower(c), out);
        }
    }
    return out;
}

}  // namespace zumli
