/*
 * Turns the element and text events of walk_html into TextBuilder calls through HtmlHandler:
 * heading levels, list items indented by nesting, table cells and rows, line breaks, and paragraph
 * ends at block elements, while whole subtrees such as scripts and styles are skipped.
 * read_html_bytes gives a web page as one whole part; e-book chapters call html_to_text directly
 * with their own builder.
 */
#include "core/documents/html_reader.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/documents/format_readers.h"
#include "core/documents/read_context.h"
#include "core/documents/xml_walk.h"

namespace zumli {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_hidden(const std::string& tag) {
    return tag == "script" || tag == "style" || tag == "head" || tag == "noscript" || tag == "template" ||
           tag == "svg" || tag == "math" || tag == "iframe" || tag == "object";
}

bool is_block(const std::string& tag) {
    static const char* const blocks[] = {
        "p",          "div",    "section", "article", "main", "header",   "footer",     "aside",   "nav",
        "blockquote", "pre",    "dt",      "dd",      "dl",   "figure",   "figcaption", "hr",      "address",
        "caption",    "center", "body",    "html",    "form", "fieldset", "legend",     "details", "summary"};
    return std::find(std::begin(blocks), std::end(blocks), tag) != std::end(blocks);
}

class HtmlHandler final : public XmlHandler {
  public:
    explicit HtmlHandler(TextBuilder& out) : out_(out) {}

    void start(std::string_view local, const XmlElement&) override {
        // Tag names are compared in lower case, so <P> and <p> act alike.
        const std::string tag = lower(local);
        // Every start inside a hidden element raises the count, so the end closing it brings it
        // back to zero: script, b, /b, /script gives 1, 2, 1, 0.
        if (hidden_ > 0 || is_hidden(tag)) {
            ++hidden_;
            return;
        }
        if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            out_.end_paragraph();
            // The digit is the level: "h3" gives 3.
            out_.heading(tag[1] - '0');
        } else if (tag == "ul" || tag == "ol") {
            out_.end_paragraph();
            ++list_depth_;
        } else if (tag == "li") {
            out_.end_paragraph();
            // An item directly in one list gets depth 0 and one in a nested list depth 1; an item
            // outside any list also gets 0.
            out_.list_item(std::max(list_depth_ - 1, 0));
        } else if (tag == "table") {
            out_.end_paragraph();
            out_.begin_table();
        } else if (tag == "br") {
            out_.line_break();
        } else if (is_block(tag)) {
            out_.end_paragraph();
        }
    }

    void end(std::string_view local) override {
        const std::string tag = lower(local);
        if (hidden_ > 0) {
            --hidden_;
            return;
        }
        if (tag == "ul" || tag == "ol") {
            out_.end_paragraph();
            // Clamped so a stray closing tag cannot make the depth negative.
            list_depth_ = std::max(list_depth_ - 1, 0);
        } else if (tag == "td" || tag == "th") {
            // Cells and rows end on closing tags; their opening tags do nothing here.
            out_.end_cell();
        } else if (tag == "tr") {
            out_.end_row();
        } else if (tag == "table") {
            out_.end_table();
        } else if (tag == "li" || is_block(tag) ||
                   (tag.size() == 2 && tag[0] == 'h' && std::isdigit(tag[1]))) {
            out_.end_paragraph();
        }
    }

    void text(std::string_view utf8) override {
        if (hidden_ == 0) out_.text(utf8);
    }

  private:
    TextBuilder& out_;
    int hidden_ = 0;
    int list_depth_ = 0;
};

}  // namespace

void html_to_text(std::string_view bytes, TextBuilder& out, ReadContext& context) {
    HtmlHandler handler(out);
    walk_html(bytes, handler, context);
}

Document read_html_bytes(const std::string& bytes, ReadContext& context) {
    TextBuilder out(context);
    html_to_text(bytes, out, context);
    Document document{"html", {}, 0};
    document.parts.push_back({PartKind::whole, 0, {}, out.take()});
    return document;
}

}  // namespace zumli
