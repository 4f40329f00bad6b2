// Builds one part's text from the structure a reader walks: paragraphs, headings ("# "), list items ("- "),
// table rows ("| a | b |"), blank lines between blocks. Runs of white space collapse to one space, as a
// word processor shows them; cells of a table inside a table are joined into their outer cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumli {

class ReadContext;

class TextBuilder {
  public:
    explicit TextBuilder(ReadContext& context) : context_(context) {}

    // The paragraph being built is a heading of this level (1 to 6), or a list item at this depth (from 0).
    void heading(int level);
    void list_item(int depth);
    void text(std::string_view utf8);
    // A line break or a tab inside the paragraph.
    void line_break();
    void tab();
    void end_paragraph();

    void begin_table() { ++table_depth_; }
    void end_cell();
    void end_row();
    void end_table();

    // The text built so far, the paragraph in progress ended; the builder starts again empty.
    std::string take();

  private:
    void emit(std::string_view block);

    ReadContext& context_;
    std::string out_;
    std::string paragraph_;
    std::string prefix_;
    bool pending_space_ = false;
    int table_depth_ = 0;
    std::string cell_;
    std::vector<std::string> cells_;
};

}  // namespace zumli
