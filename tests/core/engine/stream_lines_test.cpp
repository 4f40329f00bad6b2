/*
 * Tests the splitting and reading of a stream of newline-delimited JSON. LineBuffer takes chunks
 * cut at any byte, hands each complete line to a handler with its line feed kept, keeps only the
 * unfinished tail, and drops lines over its byte limit. read_stream_line sorts one line into a
 * content fragment, an error or something to skip, and takes the reply's figures only from the
 * line marked done. lines_of drives the buffer at chosen cut offsets and appends the leftover
 * tail, so every way of cutting must give the same list.
 */
#include "core/engine/stream_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace zumli {
namespace {

// Feeds `stream` cut at the given offsets and returns the lines handed over plus the unfinished tail.
std::vector<std::string> lines_of(const std::string& stream, const std::vector<std::size_t>& cuts) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Feeds the slice from the previous cut up to `to`; the handler always accepts, so every feed
    // must return true.
    auto feed_to = [&](std::size_t to) {
        EXPECT_TRUE(buffer.feed(std::string_view(stream).substr(from, to - from), [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        }));
        from = to;
    };
    for (const auto cut : cuts) feed_to(cut);
    feed_to(stream.size());
    // The tail is a last line without a feed, counted as a line so that it is compared too.
    if (!buffer.rest().empty()) lines.emplace_back(buffer.rest());
    return lines;
}

TEST(LineBuffer, CutsOnlyAtLineFeedsWhereverTheChunksEnd) {
    // Multi-byte characters of 2, 3 and 4 bytes, a blank line, a carriage return, and a last line without a
    // feed.
    const std::string stream =
        "{\"message\":{\"content\":\"é\"}}\n\n{\"message\":{\"content\":\"€ "
        "😀\"}}\r\n{\"x\":1}\n{\"message\":{}}";
    // Lines keep their terminators: the blank line is "\n" and the CRLF line keeps "\r\n".
    const std::vector<std::string> expected = {"{\"message\":{\"content\":\"é\"}}\n", "\n",
                                               "{\"message\":{\"content\":\"€ 😀\"}}\r\n", "{\"x\":1}\n",
                                               "{\"message\":{}}"};
    EXPECT_EQ(lines_of(stream, {}), expected);
    // Every single cut, then pairs whose second cut steps by 3 from the first, which includes cuts
    // inside é, € and 😀 (2, 3 and 4 bytes).
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        ASSERT_EQ(lines_of(stream, {a}), expected) << "cut at " << a;
        for (std::size_t b = a; b <= stream.size(); b += 3) ASSERT_EQ(lines_of(stream, {a, b}), expected);
    }
    // Finally a cut between every pair of bytes, so each line arrives one byte at a time.
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < stream.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(lines_of(stream, every_byte), expected);
}

// The handler refuses "b\n": feed returns false at once, so "c\n" is never handed over.
TEST(LineBuffer, StopsAtTheLineTheHandlerRefuses) {
    LineBuffer buffer;
    std::vector<std::string> seen;
    const bool go_on = buffer.feed("a\nb\nc\n", [&](std::string_view line) {
        seen.emplace_back(line);
        return line != "b\n";
    });
    EXPECT_FALSE(go_on);
    EXPECT_EQ(seen, (std::vector<std::string>{"a\n", "b\n"}));
}

// After 50 lines of 100000 bytes each, only the unfinished "abc" stays in the buffer.
TEST(LineBuffer, KeepsOnlyTheUnfinishedTail) {
    LineBuffer buffer;
    const auto ignore = [](std::string_view) { return true; };
    const std::string long_line(100000, 'x');
    for (int i = 0; i < 50; ++i) buffer.feed(long_line + "\n", ignore);
    buffer.feed("abc", ignore);
    EXPECT_EQ(buffer.rest(), "abc");
}

// With LineBuffer(8), "1234567\n" is exactly 8 bytes and passes; "123456789\n" (10) and the
// 101-byte line are dropped, and the 13-byte tail without a feed is dropped too.
TEST(LineBuffer, DropsLinesLongerThanItsLimitWhereverTheChunksEnd) {
    // Lines of 8 bytes (feed included) pass, longer ones never reach the handler, split or not.
    const std::string stream =
        "1234567\n"
        "123456789\n"
        "ok\n" +
        std::string(100, 'x') + "\nend\n" + "tail-too-long";
    const std::vector<std::string> expected = {"1234567\n", "ok\n", "end\n"};
    // Every piece size, from single bytes up to the whole stream at once.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        LineBuffer buffer(8);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            buffer.feed(std::string_view(stream).substr(at, piece), [&](std::string_view line) {
                lines.emplace_back(line);
                return true;
            });
        }
        ASSERT_EQ(lines, expected) << "pieces of " << piece;
        EXPECT_EQ(buffer.rest(), "");  // the unfinished line is too long as well
    }
}

// 100000 nested brackets, and 600 nested arrays inside an otherwise valid message, are both
// skipped rather than read as a fragment.
TEST(StreamLine, DeepOrHugeLinesAreSkipped) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']') + "\n";
    EXPECT_EQ(read_stream_line(deep).kind, StreamLine::Kind::skip);
    const std::string deep_inside =
        R"({"message":{"content":"a","x":)" + std::string(600, '[') + std::string(600, ']') + "}}";
    EXPECT_EQ(read_stream_line(deep_inside).kind, StreamLine::Kind::skip);
}

TEST(StreamLine, ReadsFragmentsErrorsAndSkipsTheRest) {
    using Kind = StreamLine::Kind;
    struct Case {
        std::string line;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {R"({"message":{"role":"assistant","content":"Bon"},"done":false})"
         "\n",
         Kind::fragment, "Bon"},
        {" \t{\"message\":{\"content\":\"x\"}} \r\n", Kind::fragment, "x"},
        {R"({"message":{"content":""},"done":true,"done_reason":"stop"})", Kind::fragment, ""},
        {R"({"message":{"content":"\u00e9\ud83d\ude00"}})", Kind::fragment, "é😀"},
        {R"({"error":"model runner has unexpectedly stopped"})"
         "\n",
         Kind::error, "model runner has unexpectedly stopped"},
        {R"({"error":"","message":{"content":"x"}})", Kind::error, ""},
        {R"({"error":{"message":"x"},"message":{"content":"kept"}})", Kind::fragment, "kept"},
        {R"({"error":{"message":"x"}})", Kind::skip, ""},
        {R"({"error":42})", Kind::skip, ""},
        {R"({"message":{"role":"assistant"},"done":true})", Kind::skip, ""},
        {R"({"message":{"content":null}})", Kind::skip, ""},
        {R"({"message":{"content":5}})", Kind::skip, ""},
        {R"({"message":"text"})", Kind::skip, ""},
        {R"({"done":true})", Kind::skip, ""},
        {R"(["message"])", Kind::skip, ""},
        {"\n", Kind::skip, ""},
        {"", Kind::skip, ""},
        {"pas du JSON\n", Kind::skip, ""},
        {R"({"message":{"content":"tronqu)", Kind::skip, ""},
        {R"({"message":{"content":"a"}} {"message":{"content":"b"}})", Kind::skip, ""},
    };
    for (const auto& c : cases) {
        const StreamLine read = read_stream_line(c.line);
        EXPECT_EQ(read.kind, c.kind) << c.line;
        EXPECT_EQ(read.text, c.text) << c.line;
    }
}

TEST(StreamLine, TakesTheReplyFiguresFromTheLastLineOnly) {
    struct Case {
        const char* line;
        const char* stats;  // the dump of `stats`
    };
    // Only the final done line gives figures: a string, a negative number or a missing figure is
    // left out while 0.5 is kept, a done line without figures gives {}, and lines not marked done
    // give null.
    const Case cases[] = {
        {R"({"message":{"content":""},"done":true,"total_duration":4883583458,"load_duration":1334875,)"
         R"("prompt_eval_count":26,"prompt_eval_duration":342546000,"eval_count":282,"eval_duration":4535599000})",
         R"({"load_duration":1334875,"prompt_eval_count":26,"prompt_eval_duration":342546000,"eval_count":282,)"
         R"("eval_duration":4535599000,"total_duration":4883583458})"},
        // Figures the engine left out, or gave as anything but a non-negative number, are left out.
        {R"({"message":{"content":""},"done":true,"eval_count":"12","eval_duration":-5,"load_duration":0.5})",
         R"({"load_duration":0.5})"},
        {R"({"message":{"content":""},"done":true})", "{}"},
        {R"({"message":{"content":"a"},"done":false,"eval_count":3})", "null"},
        {R"({"message":{"content":"a"},"eval_count":3})", "null"},
    };
    // The expected dumps list the figures' keys in alphabetical order, whatever order the line
    // gave them in.
    for (const auto& c : cases) EXPECT_EQ(read_stream_line(c.line).stats.dump(), c.stats) << c.line;
}

}  // namespace
}  // namespace zumli
