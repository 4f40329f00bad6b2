// OpenDocument text, spreadsheet and presentation files: everything is in content.xml.
#include <algorithm>
#include <charconv>
#include <set>

#include "core/documents/format_readers.h"
#include "core/documents/page_breaks.h"
#include "core/documents/read_context.h"
#include "core/documents/text_builder.h"
#include "core/documents/xml_walk.h"
#include "core/documents/zip_entries.h"

namespace zumli {
namespace {

// Parses a leading base-10 integer from `text`; "3" gives 3, "3.5" gives 3, and an empty,
// non-numeric or overflowing text gives `fallback`.
int to_int(std::string_view text, int fallback) {
    int value = fallback;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : fallback;
}

// Spreadsheet tables and presentation pages each become a part; a text document is cut into the pages its
// editor laid out (soft page breaks, and paragraphs whose style starts or ends a page), or stays one part.
class OdfHandler final : public XmlHandler {
  public:
    // `type_` is kept by reference, so the string passed in must outlive the handler; `pages_` is
    // built on `out_`, which is declared before it and so already exists.
    OdfHandler(const std::string& type, Document& document, ReadContext& context)
        : type_(type), document_(document), context_(context), out_(context), pages_(out_, context) {}

    void start(std::string_view local, const XmlElement& element) override {
        // Once inside a skipped element, every start adds one and every end takes one away. The
        // count returns to zero at the skipped element's own end, so nothing inside it reaches the
        // text.
        if (skipping_ > 0 || local == "annotation" || local == "note" || local == "tracked-changes" ||
            local == "notes" || local == "table-header-columns" || local == "sequence-decls") {
            ++skipping_;
            return;
        }
        // Style and page-break elements are consumed here only in text documents; a paragraph
        // start records its style and still falls through to the branches below.
        if (type_ == "odt" && read_page_break(local, element)) return;
        if (local == "h") {
            // The outline level gives the heading level: "3" gives heading(3), and a missing or
            // unreadable level gives 1.
            out_.heading(to_int(element.attribute("outline-level").value_or("1"), 1));
        } else if (local == "list") {
            ++list_depth_;
        } else if (local == "list-item" || local == "list-header") {
            item_pending_ = true;
        } else if (local == "p") {
            // Only the first paragraph of a list item is marked, at its list depth minus one:
            // inside one list it is level 0, in a list nested inside another it is level 1.
            // Clearing the flag leaves the item's later paragraphs plain.
            if (item_pending_) out_.list_item(std::max(list_depth_ - 1, 0));
            item_pending_ = false;
            // Each paragraph inside a presentation title frame becomes a level-2 heading.
            if (title_frame_) out_.heading(2);
        } else if (local == "s") {
            out_.text(" ");
        } else if (local == "tab") {
            out_.tab();
        } else if (local == "line-break") {
            out_.line_break();
        } else if (local == "table") {
            // Only the outermost table of a spreadsheet opens a sheet part, named by its name
            // attribute; tables nested in its cells only raise the level.
            if (type_ == "ods" && ++table_level_ == 1) begin_part(PartKind::sheet, element.attribute("name"));
            out_.begin_table();
        } else if (local == "table-cell" || local == "covered-table-cell") {
            // The count is kept until the cell ends: number-columns-repeated="3" gives three cell
            // ends below, and any value above 64 gives 64.
            repeat_ =
                std::clamp(to_int(element.attribute("number-columns-repeated").value_or("1"), 1), 1, 64);
        } else if (local == "page" && type_ == "odp") {
            begin_part(PartKind::slide, std::nullopt);
        } else if (local == "frame") {
            // The flag comes from the latest frame start and is cleared at the next frame end.
            title_frame_ = element.attribute("class").value_or("") == "title";
        }
    }

    void end(std::string_view local) override {
        if (skipping_ > 0) {
            --skipping_;
            return;
        }
        if (local == "p" || local == "h") {
            out_.end_paragraph();
            // Only text documents push an entry per paragraph. A true entry means the paragraph's
            // style ends the page after it, so the break comes once the paragraph's text is in the
            // builder.
            if (!paragraph_styles_.empty()) {
                if (paragraph_styles_.back()) pages_.page_break();
                paragraph_styles_.pop_back();
            }
        } else if (local == "list") {
            --list_depth_;
        } else if (local == "table-cell" || local == "covered-table-cell") {
            out_.end_cell();
            // Repeated empty cells only matter when something follows them, which the row's end trims.
            for (int i = 1; i < repeat_; ++i) out_.end_cell();
            repeat_ = 1;
        } else if (local == "table-row") {
            out_.end_row();
        } else if (local == "table") {
            out_.end_table();
            // The sheet part closes with the outermost table and takes everything written since
            // begin_part.
            if (type_ == "ods" && --table_level_ == 0) end_part();
        } else if (local == "page" && type_ == "odp") {
            end_part();
        } else if (local == "frame") {
            title_frame_ = false;
        }
    }

    void text(std::string_view utf8) override {
        if (skipping_ == 0) out_.text(utf8);
    }

    void finish() {
        // Only text documents are cut into pages; the other kinds built their parts while the XML
        // was walked.
        if (type_ == "odt") pages_.finish(document_);
    }

  private:
    // Page breaks of a text document; true when the element is only about them. Automatic styles come before
    // the body, so a paragraph's style is known when the paragraph starts.
    bool read_page_break(std::string_view local, const XmlElement& element) {
        // Remembers which style is being read, so that its paragraph properties below are filed
        // under its name.
        if (local == "style") {
            style_name_ = element.attribute("name").value_or("");
            return true;
        }
        if (local == "paragraph-properties") {
            // A style can be in both sets, and then it breaks the page before and after its
            // paragraphs.
            if (element.attribute("break-before").value_or("") == "page") breaks_before_.insert(style_name_);
            if (element.attribute("break-after").value_or("") == "page") breaks_after_.insert(style_name_);
            return true;
        }
        if (local == "soft-page-break") {
            pages_.page_break();
            return true;
        }
        if (local == "p" || local == "h") {
            const std::string style = element.attribute("style-name").value_or("");
            // The break before goes in before the paragraph's text starts. The after-flag is
            // pushed even when false, so each pop in `end` pairs with its own paragraph.
            if (breaks_before_.count(style)) pages_.page_break();
            paragraph_styles_.push_back(breaks_after_.count(style) > 0);
        }
        return false;
    }

    void begin_part(PartKind kind, std::optional<std::string> name) {
        // Whatever the builder holds before the part starts is taken and dropped, so the part
        // begins with no text.
        out_.take();
        part_kind_ = kind;
        part_name_ = name.value_or("");
        // Parts are numbered from 1 in order: with max_pages 50 and 50 parts already made, the
        // start of the 51st fails.
        const int number = static_cast<int>(document_.parts.size()) + 1;
        if (number > context_.limits().max_pages) ReadContext::fail(kDocumentTooManyPagesText);
        context_.check();
    }

    void end_part() {
        // The number is worked out the same way as in begin_part, and it is the same because no
        // other part is added between a part's start and its end.
        const int number = static_cast<int>(document_.parts.size()) + 1;
        document_.parts.push_back({part_kind_, number, part_name_, out_.take()});
    }

    const std::string& type_;
    Document& document_;
    ReadContext& context_;
    TextBuilder out_;
    int skipping_ = 0;
    int list_depth_ = 0;
    bool item_pending_ = false;
    bool title_frame_ = false;
    int table_level_ = 0;
    int repeat_ = 1;
    PartKind part_kind_ = PartKind::whole;
    std::string part_name_;
    PageBreaks pages_;
    std::string style_name_;
    std::set<std::string, std::less<>> breaks_before_;
    std::set<std::string, std::less<>> breaks_after_;
    // For each open paragraph: whether a page ends after it.
    std::vector<bool> paragraph_styles_;
};

}  // namespace

Document read_odf(const std::string& path, const std::string& type, ReadContext& context) {
    // Only content.xml is taken out of the archive.
    const ZipEntries entries = read_zip_entries(
        path, [](std::string_view name) { return name == "content.xml"; }, context);
    context.progress(0.3);
    // The page count starts at 0. A text document gets its count from the page breaks, and only
    // when at least one page ended.
    Document document{type, {}, 0};
    OdfHandler handler(type, document, context);
    walk_xml(required_entry(entries, "content.xml"), handler, context);
    handler.finish();
    // In spreadsheets and presentations each part is a sheet or a slide, so the page count is the
    // number of parts.
    if (type != "odt") document.page_count = static_cast<int>(document.parts.size());
    return document;
}

}  // namespace zumli
