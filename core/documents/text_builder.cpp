/*
 * Builds text from the reader's calls. Text gathers in a paragraph buffer; `end_paragraph` emits
 * it as a block with its heading or list prefix, or, inside a table, adds it to the current cell.
 * `end_cell` collects cells into a row, `end_row` writes that row on one line, and `take` closes
 * whatever is still open.
 */
#include "core/documents/text_builder.h"

#include <algorithm>

#include "core/documents/read_context.h"

namespace zumli {
namespace {

// Only ASCII white space matches, so no byte of a multi-byte UTF-8 character is ever taken for a
// space.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string cell_text(std::string cell) {
    // A pipe inside a cell would split it when the row is read back.
    std::replace(cell.begin(), cell.end(), '|', '/');
    return cell;
}

}  // namespace

void TextBuilder::heading(int level) {
    if (table_depth_ > 0) return;
    // Level 2 gives "## ", and out-of-range levels are held to 1 through 6. Inside a table,
    // headings and list items are ignored.
    prefix_ = std::string(static_cast<std::size_t>(std::clamp(level, 1, 6)), '#') + " ";
}

void TextBuilder::list_item(int depth) {
    if (table_depth_ > 0) return;
    // Two spaces per depth: depth 2 gives "    - ".
    prefix_ = std::string(static_cast<std::size_t>(std::clamp(depth, 0, 8)) * 2, ' ') + "- ";
}

void TextBuilder::text(std::string_view utf8) {
    for (char c : utf8) {
        if (is_space(c)) {
            // Space before a paragraph's first character is dropped. A run of spaces becomes one
            // pending space, written only if more text follows, so no trailing space lands.
            pending_space_ = !paragraph_.empty();
            continue;
        }
        if (pending_space_) {
            // No space is added at the start of a line after a line break.
            if (paragraph_.back() != '\n') paragraph_ += ' ';
            pending_space_ = false;
        }
        paragraph_ += c;
    }
    // The budget counts the bytes as given, collapsed white space included.
    context_.count_text(utf8.size());
}

void TextBuilder::line_break() {
    if (paragraph_.empty()) return;
    pending_space_ = false;
    // A row must stay on one line, so inside a table a break becomes a space.
    paragraph_ += table_depth_ > 0 ? ' ' : '\n';
}

void TextBuilder::tab() {
    if (!paragraph_.empty()) pending_space_ = true;
}

void TextBuilder::end_paragraph() {
    while (!paragraph_.empty() && is_space(paragraph_.back())) paragraph_.pop_back();
    pending_space_ = false;
    if (table_depth_ > 0) {
        if (!paragraph_.empty()) {
            if (!cell_.empty()) cell_ += ' ';
            cell_ += paragraph_;
        }
    } else if (!paragraph_.empty()) {
        // An empty paragraph emits nothing, and its prefix is dropped with it.
        emit(prefix_ + paragraph_);
    }
    paragraph_.clear();
    prefix_.clear();
}

void TextBuilder::end_cell() {
    end_paragraph();
    if (table_depth_ > 1) {
        // A cell of an inner table: its text stays in the outer cell.
        if (!cell_.empty() && cell_.back() != ' ') cell_ += ' ';
        return;
    }
    cells_.push_back(cell_text(std::move(cell_)));
    cell_.clear();
}

void TextBuilder::end_row() {
    end_paragraph();
    if (table_depth_ > 1) return;
    while (!cells_.empty() && cells_.back().empty()) cells_.pop_back();
    if (!cells_.empty()) {
        // Cells "a" and "b" give "| a | b |". Trailing empty cells are dropped first, so a row of
        // only empty cells writes nothing.
        std::string row = "|";
        for (const auto& cell : cells_) row += " " + cell + " |";
        out_ += row + "\n";
    }
    cells_.clear();
}

void TextBuilder::end_table() {
    if (table_depth_ == 0) return;
    if (table_depth_ == 1) {
        if (!cell_.empty() || !cells_.empty()) {
            if (!cell_.empty()) end_cell();
            end_row();
        }
        // A blank line follows the rows, as after any other block.
        if (!out_.empty() && out_.back() == '\n') out_ += '\n';
    }
    --table_depth_;
}

void TextBuilder::emit(std::string_view block) {
    out_ += block;
    out_ += "\n\n";
}

std::string TextBuilder::take() {
    // Closing the paragraph first, then every open table, lets their last rows reach `out_`.
    end_paragraph();
    while (table_depth_ > 0) end_table();
    while (!out_.empty() && is_space(out_.back())) out_.pop_back();
    std::string text = std::move(out_);
    out_.clear();
    return text;
}

}  // namespace zumli
