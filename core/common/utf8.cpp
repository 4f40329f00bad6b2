/*
 * Replaces invalid UTF-8 with replacement characters, and counts or slices valid UTF-8 by scalar
 * values. The lenient decoder walks the bytes, copying each valid sequence and appending one
 * replacement for each maximal invalid subpart. The counting helpers rely on the text being valid
 * and treat every byte that is not a continuation byte (10xxxxxx) as the start of one scalar
 * value.
 */
#include "core/common/utf8.h"

namespace zumli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Length of the valid sequence starting at `at`, or 0 when it is invalid; `consumed` then holds the length of
// the maximal invalid subpart to replace with one U+FFFD.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at, std::size_t& consumed) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The narrowed second-byte ranges reject overlong forms (E0, F0), UTF-16 surrogates (ED)
        // and values above U+10FFFF (F4).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        consumed = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (at + i >= bytes.size()) break;
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        const unsigned char lo = (i == 1) ? low : 0x80;
        const unsigned char hi = (i == 1) ? high : 0xBF;
        if (byte < lo || byte > hi) break;
    }
    if (i == need + 1) return need + 1;
    // For E2 82 41 the check stops at i = 2, so E2 82 become one replacement and 41 is read again
    // as its own character; a sequence cut off at the end of the text is handled the same way.
    consumed = i;
    return 0;
}

}  // namespace

std::string decode_utf8_lenient(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = valid_sequence_length(bytes, at, consumed);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out.append(kReplacement);
            at += consumed;
        }
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    }
    return count;
}

std::size_t utf8_offset_of_last(std::string_view text, std::size_t count) {
    if (count == 0) return text.size();
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if (!is_continuation(static_cast<unsigned char>(text[i - 1]))) {
            // For "aé" (61 C3 A9) and count 1, A9 is passed over as a continuation byte and C3
            // gives offset 1.
            if (++seen == count) return i - 1;
        }
    }
    return 0;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return text.size();
}

}  // namespace zumli
