// Comma-, semicolon- or tab-separated values as one table; the separator is the one the first line uses
// most, outside quotes. Quoted fields may hold separators, doubled quotes and line breaks.
#include <array>
#include <string>
#include <vector>

#include "core/common/utf8.h"
#include "core/documents/format_readers.h"
#include "core/documents/read_context.h"
#include "core/documents/text_builder.h"

namespace zumli {
namespace {

// Counts commas, semicolons and tabs on the first line only, skipping those between quotes; a line
// break inside quotes does not end that line. Example: a;b;"x,y",z gives semicolon 2 and comma 1,
// so ';' wins.
char guess_separator(std::string_view text) {
    std::array<std::pair<char, int>, 3> counts{{{',', 0}, {';', 0}, {'\t', 0}}};
    bool quoted = false;
    for (char c : text) {
        // Every quote flips the state, so a doubled quote flips it twice and leaves it unchanged.
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) break;
        if (quoted) continue;
        for (auto& [separator, count] : counts)
            if (c == separator) ++count;
    }
    // The comparison is strict, so a tie keeps the earlier candidate in the order comma,
    // semicolon, tab, and a line with none of them gives a comma.
    auto best = counts[0];
    for (const auto& candidate : counts)
        if (candidate.second > best.second) best = candidate;
    return best.first;
}

}  // namespace

Document read_csv_bytes(const std::string& bytes, ReadContext& context) {
    std::string text = decode_utf8_lenient(bytes);
    // A UTF-8 byte order mark would otherwise become part of the first cell.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const char separator = guess_separator(text);
    TextBuilder out(context);
    out.begin_table();
    std::string field;
    bool quoted = false;
    bool row_has_content = false;
    std::size_t steps = 0;
    auto end_field = [&] {
        out.text(field);
        out.end_cell();
        if (!field.empty()) row_has_content = true;
        field.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Reports progress once every 65536 characters, as the share of the text already passed.
        if (++steps % 65536 == 0) context.progress(double(i) / double(text.size()));
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote yields one quote and skips its second half; a single
            // quote ends quoting, and the characters after it, up to the next separator, join the
            // same field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            // A quote opens quoting only at a field's start; anywhere else it is kept as a plain
            // character.
            quoted = true;
        } else if (c == separator) {
            end_field();
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as a single break; a lone CR or a lone LF also ends the row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_field();
            out.end_row();
            row_has_content = false;
        } else {
            field += c;
        }
    }
    // Emits a last row that has no line break after it; after a final break both are empty, so no
    // empty row is added.
    if (!field.empty() || row_has_content) {
        end_field();
        out.end_row();
    }
    out.end_table();
    Document document{"csv", {}, 0};
    document.parts.push_back({PartKind::whole, 0, {}, out.take()});
    return document;
}

}  // namespace zumli
