// Rich Text Format: the text of the body with its paragraphs, outline headings, list items and table rows;
// font tables, pictures, headers, field codes and other destinations are skipped. Parsed in one pass with an
// explicit, bounded group stack.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/documents/format_readers.h"
#include "core/documents/read_context.h"
#include "core/documents/text_builder.h"

namespace zumli {
namespace {

// Each '{' pushes a `Group`, so the stack is capped at 1000 open groups; a deeper file is reported
// as damaged.
constexpr std::size_t kMaxGroupDepth = 1000;

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Gives a hexadecimal digit's value in either case, or -1 for anything else; the `\'` reader
// treats -1 as damage.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point as one to four UTF-8 bytes by its range. For example, 0xE9 is below 0x800
// and gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// For these words the caller marks the current group skipped, so its text and that of every nested
// group is dropped. The match is a linear search over the names for each control word.
bool skipped_destination(const std::string& word) {
    static const char* const names[] = {"fonttbl",
                                        "colortbl",
                                        "stylesheet",
                                        "info",
                                        "pict",
                                        "header",
                                        "headerl",
                                        "headerr",
                                        "headerf",
                                        "footer",
                                        "footerl",
                                        "footerr",
                                        "footerf",
                                        "fldinst",
                                        "themedata",
                                        "datastore",
                                        "latentstyles",
                                        "listtable",
                                        "listoverridetable",
                                        "rsidtbl",
                                        "generator",
                                        "xmlnstbl",
                                        "object",
                                        "bkmkstart",
                                        "bkmkend",
                                        "revtbl",
                                        "footnote",
                                        "annotation",
                                        "filetbl",
                                        "mmathPr",
                                        "pntext",
                                        "listtext",
                                        "falt",
                                        "private",
                                        "userprops"};
    for (const char* name : names)
        if (word == name) return true;
    return false;
}

// The state each '{' copies from its parent and each '}' throws away, so a setting made inside a
// group ends with it.
struct Group {
    // When set, the text of this group and of its nested groups is dropped.
    bool skip = false;
    int unicode_skip = 1;  // \ucN: fallback characters that follow each \u
};

// Reads the bytes in one pass. Characters gather in `text_` and reach the `TextBuilder` through
// `flush` before each structural call (paragraph, cell, row, break, heading), so text and
// structure arrive in document order.
class RtfParser {
  public:
    RtfParser(const std::string& bytes, TextBuilder& out, ReadContext& context)
        : in_(bytes), out_(out), context_(context) {}

    void run() {
        // This also makes the first byte '{', so `groups_` is not empty whenever a control word is
        // handled.
        if (!in_.starts_with("{\\rtf")) ReadContext::damaged();
        std::size_t steps = 0;
        while (at_ < in_.size()) {
            // Cancellation and the deadline are checked once every 65536 loop steps rather than on
            // each byte.
            if (++steps % 65536 == 0) context_.check();
            const char c = in_[at_];
            if (c == '{') {
                if (groups_.size() >= kMaxGroupDepth) ReadContext::damaged();
                groups_.push_back(groups_.empty() ? Group{} : groups_.back());
                ++at_;
            } else if (c == '}') {
                if (groups_.empty()) ReadContext::damaged();
                groups_.pop_back();
                ++at_;
                // The brace closing the outermost group ends the parse, and whatever follows it is
                // ignored.
                if (groups_.empty()) break;
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Raw line ends are not text in RTF.
                ++at_;
            } else {
                ++at_;
                if (pending_skip_ > 0) {
                    --pending_skip_;
                } else {
                    byte(static_cast<unsigned char>(c));
                }
            }
        }
        // Input that ends with groups still open is damaged.
        if (!groups_.empty()) ReadContext::damaged();
        // Text after the last structural event still has to reach the builder.
        flush();
    }

  private:
    // With no open group, nothing is kept.
    bool skipping() const { return groups_.empty() || groups_.back().skip; }

    // Turns one byte of 8-bit text into UTF-8. ASCII is kept as is, 0x80 to 0x9F go through the
    // table, and 0xA0 to 0xFF become the Latin-1 code point of the same value.
    void byte(unsigned char b) {
        if (skipping()) return;
        if (b < 0x80) {
            text_ += static_cast<char>(b);
        } else if (b < 0xA0) {
            append_utf8(text_, kWindows1252High[b - 0x80]);
        } else {
            append_utf8(text_, b);
        }
    }

    // Joins UTF-16 surrogate pairs by holding the high half until the low half comes. For example,
    // 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low half with no held
    // high half is dropped, and any other character discards a held high half.
    void code_point(char32_t c) {
        if (skipping()) return;
        if (c >= 0xD800 && c <= 0xDBFF) {
            high_surrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (high_surrogate_)
                append_utf8(text_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (c - 0xDC00));
            high_surrogate_ = 0;
            return;
        }
        high_surrogate_ = 0;
        append_utf8(text_, c);
    }

    void flush() {
        if (text_.empty()) return;
        // Text of a paragraph outside the table ends the table.
        if (table_open_ && !in_table_row_) {
            out_.end_table();
            table_open_ = false;
        }
        out_.text(text_);
        text_.clear();
    }

    // Reads one control sequence after the backslash. It is either a single non-letter symbol, or
    // a word of up to 32 letters with an optional sign and up to 10 digits, plus one delimiting
    // space that is consumed.
    void control() {
        ++at_;  // the backslash
        // A backslash as the very last byte is ignored.
        if (at_ >= in_.size()) return;
        const char c = in_[at_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++at_;
            if (c == '\'') {
                // Both hex digits must be present and valid, or the file is damaged. `\'e9` gives
                // 14 * 16 + 9 = 233, which then goes through `byte`.
                const int high = at_ < in_.size() ? hex_digit(in_[at_]) : -1;
                const int low = at_ + 1 < in_.size() ? hex_digit(in_[at_ + 1]) : -1;
                if (high < 0 || low < 0) ReadContext::damaged();
                const int value = high * 16 + low;
                at_ += 2;
                if (pending_skip_ > 0)
                    --pending_skip_;
                else
                    byte(static_cast<unsigned char>(value));
            } else if (c == '*') {
                // The group behind `\*` is skipped whether or not its word is known.
                if (!groups_.empty()) groups_.back().skip = true;
            } else if (c == '~') {
                code_point(0x00A0);
            } else if (c == '_') {
                code_point(0x2011);
            } else if (c == '\\' || c == '{' || c == '}') {
                // Escaped braces and backslashes are literal text.
                if (pending_skip_ > 0)
                    --pending_skip_;
                else
                    byte(static_cast<unsigned char>(c));
            } else if (c == '\n' || c == '\r') {
                // A backslash before a raw line end acts as `\par`.
                paragraph();
            }
            return;
        }
        std::size_t start = at_;
        // A word longer than 32 letters is cut off, and its remaining letters are then read as
        // plain text.
        while (at_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[at_])) && at_ - start < 32)
            ++at_;
        const std::string word(in_.substr(start, at_ - start));
        bool has_value = false;
        long value = 0;
        bool negative = false;
        if (at_ < in_.size() && in_[at_] == '-') {
            negative = true;
            ++at_;
        }
        std::size_t digits = 0;
        // Digits beyond the tenth are left to be read as text.
        while (at_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[at_])) && digits < 10) {
            value = value * 10 + (in_[at_] - '0');
            ++at_;
            ++digits;
            has_value = true;
        }
        if (negative) value = -value;
        // One space after a control word is its delimiter, not text.
        if (at_ < in_.size() && in_[at_] == ' ') ++at_;
        word_(word, has_value, value);
    }

    // Rows are announced by \trowd, and their paragraphs marked \intbl; either one opens the table.
    void open_table() {
        if (!table_open_) {
            // Text pending before the table belongs to the paragraph before it, so that paragraph
            // is ended first.
            flush();
            out_.end_paragraph();
            out_.begin_table();
            table_open_ = true;
        }
        // Set on every call, so `\intbl` after `\pard` puts the paragraph back into the row.
        in_table_row_ = true;
    }

    void paragraph() {
        flush();
        // An empty paragraph outside a row also closes the table, since `flush` does so only when
        // there is text.
        if (table_open_ && !in_table_row_) {
            out_.end_table();
            table_open_ = false;
        }
        out_.end_paragraph();
    }

    void word_(const std::string& word, bool has_value, long value) {
        if (pending_skip_ > 0) {
            --pending_skip_;
            return;
        }
        // Checked before `skipping`, so such a destination nested inside a skipped group is marked
        // too.
        if (skipped_destination(word)) {
            if (!groups_.empty()) groups_.back().skip = true;
            return;
        }
        if (skipping()) return;
        if (word == "par" || word == "sect" || word == "page") {
            paragraph();
        } else if (word == "line") {
            flush();
            out_.line_break();
        } else if (word == "tab") {
            flush();
            out_.tab();
        } else if (word == "u" && has_value) {
            code_point(static_cast<char32_t>(value < 0 ? value + 65536 : value));
            pending_skip_ = groups_.back().unicode_skip;
        } else if (word == "uc" && has_value) {
            // The count is held to 0 through 8 and lasts until its group closes.
            groups_.back().unicode_skip = static_cast<int>(std::clamp(value, 0L, 8L));
        } else if (word == "pard") {
            // Leaves the row and resets the list level; the table itself closes only when text or
            // a paragraph outside a row follows.
            in_table_row_ = false;
            list_level_ = 0;
        } else if (word == "intbl") {
            open_table();
        } else if (word == "trowd") {
            open_table();
        } else if (word == "cell") {
            flush();
            out_.end_cell();
        } else if (word == "row") {
            flush();
            out_.end_row();
        } else if (word == "outlinelevel" && has_value) {
            flush();
            // Level 0 becomes heading 1, and the builder holds levels to 1 through 6.
            out_.heading(static_cast<int>(value) + 1);
        } else if (word == "ls") {
            // The item takes the level set by `\ilvl` before `\ls`; an `\ilvl` after it changes
            // only later items.
            out_.list_item(list_level_);
        } else if (word == "ilvl" && has_value) {
            // Held to the same 0 through 8 range the builder indents.
            list_level_ = static_cast<int>(std::clamp(value, 0L, 8L));
        } else if (word == "emdash") {
            code_point(0x2014);
        } else if (word == "endash") {
            code_point(0x2013);
        } else if (word == "bullet") {
            code_point(0x2022);
        } else if (word == "lquote") {
            code_point(0x2018);
        } else if (word == "rquote") {
            code_point(0x2019);
        } else if (word == "ldblquote") {
            code_point(0x201C);
        } else if (word == "rdblquote") {
            code_point(0x201D);
        }
    }

    // Views the caller's bytes, which must outlive the parser.
    std::string_view in_;
    // Index of the next unread byte.
    std::size_t at_ = 0;
    TextBuilder& out_;
    ReadContext& context_;
    // One entry per open '{'.
    std::vector<Group> groups_;
    // UTF-8 text not yet handed to the builder.
    std::string text_;
    int pending_skip_ = 0;
    // A high surrogate half waiting for its low half, or 0.
    char32_t high_surrogate_ = 0;
    // True from `begin_table` until the parser calls `end_table`.
    bool table_open_ = false;
    // The current paragraph belongs to a table row; set by `\intbl` or `\trowd` and cleared by
    // `\pard`.
    bool in_table_row_ = false;
    int list_level_ = 0;
};

}  // namespace

// The whole body becomes a single part of kind `whole` holding the builder's text. A stop thrown
// by the parser, the builder or the context leaves through here unchanged.
Document read_rtf_bytes(const std::string& bytes, ReadContext& context) {
    TextBuilder out(context);
    RtfParser(bytes, out, context).run();
    Document document{"rtf", {}, 0};
    document.parts.push_back({PartKind::whole, 0, {}, out.take()});
    return document;
}

}  // namespace zumli
