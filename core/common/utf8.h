// Lenient UTF-8: invalid byte sequences become U+FFFD (one per maximal invalid subpart, as browsers do).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zumli {

std::string decode_utf8_lenient(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

// Byte offset where the last `count` scalar values of valid UTF-8 text begin (0 when the text is shorter).
std::size_t utf8_offset_of_last(std::string_view text, std::size_t count);

// Byte length of the first `count` scalar values of valid UTF-8 text (the whole size when shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace zumli
