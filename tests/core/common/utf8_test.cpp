/*
 * Tests lenient UTF-8 decoding, which puts U+FFFD in place of each maximal invalid subpart; the
 * helpers that count and cut by scalar value; and the text built from an OS error code.
 */
#include "core/common/utf8.h"

#include <gtest/gtest.h>

#include "core/common/system_error.h"

namespace zumli {
namespace {

// A sequence that starts well but is cut short becomes one replacement. Bytes that can never start
// a valid sequence at that point (surrogate ED A0, overlong C0, above U+10FFFF, lone continuation
// bytes) are replaced one byte at a time, and an embedded NUL passes through.
TEST(Utf8, LenientDecodingReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // truncated two-byte sequence at the end
        {"\xE2\x82"
         "x",
         r + "x"},                            // truncated three-byte sequence: one replacement
        {"\xED\xA0\x80", r + r + r},          // surrogate: each byte replaced
        {"\xC0\xAF", r + r},                  // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\x80\x80", r + r},                  // stray continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lenient(c.input), c.expected) << "input size " << c.input.size();
    }
}

TEST(Utf8, CountsAndCutsScalarValues) {
    // é takes 2 bytes, the emoji 4 and z 1, so the 3 scalar values start at bytes 0, 2 and 6.
    const std::string text = "é\xF0\x9F\x98\x80z";  // 3 scalar values, 7 bytes
    EXPECT_EQ(utf8_length(text), 3U);
    // The last two scalar values start at byte 2; asking for more than exist gives 0, a prefix of
    // one value is 2 bytes, and a prefix longer than the text is its whole size.
    EXPECT_EQ(text.substr(utf8_offset_of_last(text, 2)), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(utf8_offset_of_last(text, 5), 0U);
    EXPECT_EQ(text.substr(0, utf8_prefix_bytes(text, 1)), "é");
    EXPECT_EQ(utf8_prefix_bytes(text, 9), text.size());
}

TEST(SystemError, MessageThenOsErrorCode) {
    // The message comes first, then the code in parentheses after "os error".
    EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace zumli
