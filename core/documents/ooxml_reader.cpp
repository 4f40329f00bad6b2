// Word, PowerPoint and Excel files (Office Open XML): the parts are found through the package's
// relationships, never guessed from file names.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <map>
#include <vector>

#include "core/documents/format_readers.h"
#include "core/documents/page_breaks.h"
#include "core/documents/read_context.h"
#include "core/documents/text_builder.h"
#include "core/documents/xml_walk.h"
#include "core/documents/zip_entries.h"

namespace zumli {
namespace {

// The package is read with only its XML parts and relationship files; pictures and other binary
// entries are not loaded.
bool is_xml_entry(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".rels");
}

// The same leading-integer parse as elsewhere: "12" gives 12, and "x" gives `fallback`.
int to_int(std::string_view text, int fallback) {
    int value = fallback;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : fallback;
}

// A part's relationships: id -> target resolved against the part.
std::map<std::string, std::string> relationships(const ZipEntries& entries, const std::string& part,
                                                 ReadContext& context) {
    // Example: part "word/document.xml" gives folder "word/", file "document.xml" and
    // relationships "word/_rels/document.xml.rels"; a root part "a.xml" gives "_rels/a.xml.rels".
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    const std::string rels_name = folder + "_rels/" + file + ".rels";

    struct Handler : XmlHandler {
        std::string part;
        std::map<std::string, std::string> found;
        void start(std::string_view local, const XmlElement& element) override {
            if (local != "Relationship") return;
            auto id = element.attribute("Id");
            auto target = element.attribute("Target");
            // Relationships marked External point outside the package and are left out; when an Id
            // repeats, its last target is kept.
            if (id && target && element.attribute("TargetMode").value_or("") != "External")
                found[*id] = resolve_entry_path(part, *target);
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } handler;
    // The handler needs the part's own path, so that each target is resolved against that part
    // rather than the package root.
    handler.part = part;
    walk_xml(required_entry(entries, rels_name), handler, context);
    return std::move(handler.found);
}

// The main part named by the package's root relationships (a type ending in "/officeDocument").
std::string main_part(const ZipEntries& entries, ReadContext& context) {
    struct Handler : XmlHandler {
        std::string found;
        void start(std::string_view local, const XmlElement& element) override {
            // Only the first officeDocument relationship counts; once one is found, later ones are
            // ignored.
            if (local != "Relationship" || !found.empty()) return;
            if (element.attribute("Type").value_or("").ends_with("/officeDocument"))
                found = resolve_entry_path("", element.attribute("Target").value_or(""));
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } handler;
    walk_xml(required_entry(entries, "_rels/.rels"), handler, context);
    // A package whose root relationships name no main part is treated as damaged.
    if (handler.found.empty()) ReadContext::damaged();
    return handler.found;
}

// --- Word ---

// Style id -> heading level, from the style's name ("heading 1", "Title") or its outline level.
std::map<std::string, int> heading_styles(const ZipEntries& entries, const std::string& styles_part,
                                          ReadContext& context) {
    struct Handler : XmlHandler {
        std::map<std::string, int> levels;
        std::string id;
        void start(std::string_view local, const XmlElement& element) override {
            if (local == "style") {
                // Each style's id scopes the name and outline-level elements that follow, until
                // the style closes.
                id = element.attribute("styleId").value_or("");
            } else if (local == "name" && !id.empty()) {
                std::string name = element.attribute("val").value_or("");
                // The name is lowercased, so "Heading 2" and "heading 2" both give level 2.
                // "heading 9" is held to 6, and "heading x" gives 1.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (name == "title") levels[id] = 1;
                if (name.starts_with("heading ")) levels[id] = std::clamp(to_int(name.substr(8), 1), 1, 6);
            } else if (local == "outlineLvl" && !id.empty() && !levels.count(id)) {
                levels[id] = std::clamp(to_int(element.attribute("val").value_or("0"), 0) + 1, 1, 6);
            }
        }
        void end(std::string_view local) override {
            // Clearing the id keeps elements after a style's end from being filed under that
            // style.
            if (local == "style") id.clear();
        }
        void text(std::string_view) override {}
    } handler;
    auto found = entries.find(styles_part);
    // A package without the styles part simply has no heading styles.
    if (found != entries.end()) walk_xml(found->second, handler, context);
    return std::move(handler.levels);
}

// What Word's and PowerPoint's text share: runs of text in <t>, paragraphs, tables of rows and cells, and
// parts skipped whole (alternative content, field codes, deleted text).
class RunsHandler : public XmlHandler {
  public:
    explicit RunsHandler(TextBuilder& out) : out_(out) {}

    // Every end inside a skipped part, its own end included, removes one count added by `skipped`.
    void end(std::string_view local) override {
        if (skipping_ > 0) {
            --skipping_;
            return;
        }
        if (local == "t")
            in_text_ = false;
        else if (local == "p")
            out_.end_paragraph();
        else if (local == "tc")
            out_.end_cell();
        else if (local == "tr")
            out_.end_row();
        else if (local == "tbl")
            out_.end_table();
    }

    // Text is kept only inside a <t> element and outside skipped parts, so whitespace between
    // other elements is dropped.
    void text(std::string_view utf8) override {
        if (in_text_ && skipping_ == 0) out_.text(utf8);
    }

  protected:
    // Starts skipping `local` and everything inside it when it is one of the parts left out, or already
    // inside one.
    bool skipped(std::string_view local, std::initializer_list<std::string_view> left_out) {
        // While skipping, every start is counted whatever its name, so the skip ends at the
        // matching end of the first skipped element.
        if (skipping_ == 0 && std::find(left_out.begin(), left_out.end(), local) == left_out.end())
            return false;
        ++skipping_;
        return true;
    }

    TextBuilder& out_;
    bool in_text_ = false;

  private:
    int skipping_ = 0;
};

// Which of Word's marks end a page: where its pages ended when the file was last saved, which covers every
// break; or, in a file never laid out (written by a program), its explicit page breaks.
enum class WordPageEnds { rendered, explicit_breaks };

// Walks the main part once. Runs become text, paragraph properties mark headings and list items,
// and page marks go to the shared PageBreaks, chosen by `page_ends_`.
class WordHandler final : public RunsHandler {
  public:
    WordHandler(TextBuilder& out, const std::map<std::string, int>& headings, PageBreaks& pages,
                WordPageEnds page_ends)
        : RunsHandler(out), headings_(headings), pages_(pages), page_ends_(page_ends) {}

    void start(std::string_view local, const XmlElement& element) override {
        // From alternative content only the first choice is read, and field instructions and
        // deleted text never reach the output.
        if (skipped(local, {"Fallback", "instrText", "delText"})) return;
        if (local == "t")
            in_text_ = true;
        else if (local == "tab")
            out_.tab();
        else if (local == "lastRenderedPageBreak" && page_ends_ == WordPageEnds::rendered)
            pages_.page_break();
        else if (local == "br" && element.attribute("type").value_or("") == "page") {
            // In a laid-out file the rendered marks already record this page end, and counting it
            // again would add an empty page, so here it is only a line break.
            if (page_ends_ == WordPageEnds::explicit_breaks)
                pages_.page_break();
            else
                out_.line_break();
        } else if (local == "br" || local == "cr")
            out_.line_break();
        else if (local == "tbl")
            out_.begin_table();
        else if (local == "pStyle") {
            // A paragraph style becomes a heading only when heading_styles found a level for it.
            auto level = headings_.find(element.attribute("val").value_or(""));
            if (level != headings_.end()) out_.heading(level->second);
        } else if (local == "outlineLvl") {
            // An outline level set directly on the paragraph counts from 0: val "1" gives
            // heading(2).
            out_.heading(to_int(element.attribute("val").value_or("0"), 0) + 1);
        } else if (local == "ilvl") {
            // Within numbering properties ilvl comes before numId, so the depth is already set
            // when numId marks the item. numId "0" means no numbering and makes no list item.
            list_depth_ = to_int(element.attribute("val").value_or("0"), 0);
        } else if (local == "numId") {
            if (element.attribute("val").value_or("0") != "0") out_.list_item(list_depth_);
        } else if (local == "p") {
            // Each paragraph starts at depth 0, so a level from an earlier list item does not
            // carry over.
            list_depth_ = 0;
        }
    }

  private:
    const std::map<std::string, int>& headings_;
    PageBreaks& pages_;
    WordPageEnds page_ends_;
    int list_depth_ = 0;
};

// --- PowerPoint ---

class SlideHandler final : public RunsHandler {
  public:
    explicit SlideHandler(TextBuilder& out) : RunsHandler(out) {}

    void start(std::string_view local, const XmlElement& element) override {
        if (skipped(local, {"Fallback"})) return;
        // A new shape is not a title until its placeholder says so.
        if (local == "sp")
            title_shape_ = false;
        else if (local == "ph") {
            const std::string type = element.attribute("type").value_or("");
            // Title and centred-title placeholders turn each of their paragraphs into a level-2
            // heading, set when the paragraph starts.
            title_shape_ = type == "title" || type == "ctrTitle";
        } else if (local == "p") {
            if (title_shape_) out_.heading(2);
        } else if (local == "pPr") {
            // Only a paragraph with an explicit lvl becomes a list item, at that level (lvl "1"
            // gives list_item(1)); paragraphs in a title never do.
            if (!title_shape_ && element.attribute("lvl"))
                out_.list_item(to_int(*element.attribute("lvl"), 0));
        } else if (local == "t")
            in_text_ = true;
        else if (local == "br")
            out_.line_break();
        else if (local == "tbl")
            out_.begin_table();
    }

  private:
    bool title_shape_ = false;
};

// --- Excel ---

std::vector<std::string> shared_strings(const ZipEntries& entries, const std::string& part,
                                        ReadContext& context) {
    struct Handler : XmlHandler {
        std::vector<std::string> strings;
        std::string current;
        bool in_text = false;
        int phonetic = 0;
        void start(std::string_view local, const XmlElement&) override {
            // `current` is cleared at each <si>, so each entry holds only its own runs.
            if (local == "si")
                current.clear();
            else if (local == "t")
                in_text = true;
            else if (local == "rPh")
                ++phonetic;
        }
        void end(std::string_view local) override {
            if (local == "si")
                strings.push_back(std::move(current));
            else if (local == "t")
                in_text = false;
            else if (local == "rPh")
                --phonetic;
        }
        void text(std::string_view utf8) override {
            if (in_text && phonetic == 0) current += utf8;
        }
    } handler;
    auto found = entries.find(part);
    // With no shared-strings part, whether its name is empty or its entry is absent, the list is
    // empty.
    if (found != entries.end()) walk_xml(found->second, handler, context);
    return std::move(handler.strings);
}

// "BC12" -> 54 (columns counted from 0), or -1.
int column_of(std::string_view reference) {
    // Letters are read in base 26 with A as 1. In "BC12", B gives 2, then 2*26+3 gives 55, and
    // minus one gives 54; "A1" gives 0. Reading stops at the first non-letter. A value past 16384,
    // or no letter at all, gives -1.
    int column = 0;
    std::size_t i = 0;
    for (; i < reference.size() && std::isalpha(static_cast<unsigned char>(reference[i])); ++i) {
        column = column * 26 + (std::toupper(static_cast<unsigned char>(reference[i])) - 'A' + 1);
        if (column > 16384) return -1;
    }
    return i == 0 ? -1 : column - 1;
}

class SheetHandler final : public XmlHandler {
  public:
    SheetHandler(TextBuilder& out, const std::vector<std::string>& strings) : out_(out), strings_(strings) {}

    void start(std::string_view local, const XmlElement& element) override {
        if (local == "sheetData")
            out_.begin_table();
        else if (local == "row")
            column_ = 0;
        else if (local == "c") {
            type_ = element.attribute("t").value_or("");
            value_.clear();
            // A missing or unreadable reference gives -1, which adds no gap.
            const int column = column_of(element.attribute("r").value_or(""));
            // Empty cells before this one keep the columns in place (a wide gap counts as one).
            if (column > column_) {
                // Example: with `column_` at 0, a cell at D5 (column 3) is preceded by three empty
                // cells. A jump of 100 columns adds only 26.
                const int gap = std::min(column - column_, 26);
                for (int i = 0; i < gap; ++i) out_.end_cell();
                column_ = column;
            }
        } else if (local == "v" || local == "t")
            in_value_ = true;
    }

    void end(std::string_view local) override {
        if (local == "v" || local == "t")
            in_value_ = false;
        else if (local == "c") {
            // The cell's text goes in at its end, once every piece of its value has been gathered.
            out_.text(cell_text());
            out_.end_cell();
            // `column_` moves past this cell, so the next reference is compared with the column
            // after it.
            ++column_;
        } else if (local == "row")
            out_.end_row();
        else if (local == "sheetData")
            out_.end_table();
    }

    void text(std::string_view utf8) override {
        if (in_value_) value_ += utf8;
    }

  private:
    std::string cell_text() const {
        // A shared-string cell holds an index into `strings_`; a negative, unreadable or
        // out-of-range index gives empty text.
        if (type_ == "s") {
            const int index = to_int(value_, -1);
            return index >= 0 && static_cast<std::size_t>(index) < strings_.size() ? strings_[index]
                                                                                   : std::string();
        }
        // A boolean value of "1" gives the first word; any other value gives the second.
        if (type_ == "b") return value_ == "1" ? "VRAI" : "FAUX";
        // Numbers, inline strings and formula results come out as written in the file, with no
        // number format applied.
        return value_;
    }

    TextBuilder& out_;
    const std::vector<std::string>& strings_;
    std::string type_;
    std::string value_;
    bool in_value_ = false;
    int column_ = 0;
};

ZipEntries open_package(const std::string& path, ReadContext& context) {
    return read_zip_entries(path, is_xml_entry, context);
}

}  // namespace

Document read_docx(const std::string& path, ReadContext& context) {
    const ZipEntries entries = open_package(path, context);
    const std::string body = main_part(entries, context);
    // The styles part is resolved against the main part's path, so it is looked up beside the body
    // rather than at a fixed location.
    const std::string styles_part = resolve_entry_path(body, "styles.xml");
    const auto headings = heading_styles(entries, styles_part, context);
    context.progress(0.3);
    const std::string& xml = required_entry(entries, body);
    // One search over the whole body chooses the mode. A single rendered page mark anywhere means
    // the file was laid out, and then explicit page breaks count only as line breaks.
    const WordPageEnds page_ends = xml.find("lastRenderedPageBreak") != std::string::npos
                                       ? WordPageEnds::rendered
                                       : WordPageEnds::explicit_breaks;
    TextBuilder out(context);
    // PageBreaks takes its pages from `out`, so both must live through the whole walk.
    PageBreaks pages(out, context);
    WordHandler handler(out, headings, pages, page_ends);
    walk_xml(xml, handler, context);
    Document document{"docx", {}, 0};
    // finish moves the text into the document: as pages when any page ended, else as one whole
    // part with page_count left at 0.
    pages.finish(document);
    return document;
}

Document read_pptx(const std::string& path, ReadContext& context) {
    const ZipEntries entries = open_package(path, context);
    const std::string presentation = main_part(entries, context);
    const auto rels = relationships(entries, presentation, context);

    // The slide order is the order of the sldId entries in the presentation part.
    struct Order : XmlHandler {
        std::vector<std::string> ids;
        void start(std::string_view local, const XmlElement& element) override {
            if (local == "sldId")
                if (auto id = element.qualified_attribute("r:id")) ids.push_back(*id);
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } order;
    walk_xml(required_entry(entries, presentation), order, context);

    Document document{"pptx", {}, 0};
    const int count = static_cast<int>(order.ids.size());
    // The count is checked before any slide is read, so a deck over the limit fails at once.
    if (count > context.limits().max_pages) ReadContext::fail(kDocumentTooManyPagesText);
    for (int i = 0; i < count; ++i) {
        auto target = rels.find(order.ids[i]);
        // A slide id with no relationship leaves the slide unreachable, and the package is treated
        // as damaged.
        if (target == rels.end()) ReadContext::damaged();
        // Each slide gets its own builder, so no text carries from one slide to the next.
        TextBuilder out(context);
        SlideHandler handler(out);
        walk_xml(required_entry(entries, target->second), handler, context);
        document.parts.push_back({PartKind::slide, i + 1, {}, out.take()});
        // Progress rises from 1/count to 1 as the slides finish.
        context.progress(double(i + 1) / count);
    }
    document.page_count = count;
    return document;
}

Document read_xlsx(const std::string& path, ReadContext& context) {
    const ZipEntries entries = open_package(path, context);
    const std::string workbook = main_part(entries, context);
    const auto rels = relationships(entries, workbook, context);

    struct Sheets : XmlHandler {
        std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
        void start(std::string_view local, const XmlElement& element) override {
            if (local == "sheet")
                sheets.emplace_back(element.attribute("name").value_or(""),
                                    element.qualified_attribute("r:id").value_or(""));
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } sheets;
    walk_xml(required_entry(entries, workbook), sheets, context);

    std::string strings_part;
    // The shared-strings part is found through the workbook's relationships. If several match, the
    // one with the greatest id in map order is kept; if none match, `strings_part` stays empty.
    for (const auto& [id, target] : rels)
        if (target.ends_with("sharedStrings.xml")) strings_part = target;
    const auto strings = shared_strings(entries, strings_part, context);

    Document document{"xlsx", {}, 0};
    const int count = static_cast<int>(sheets.sheets.size());
    // As with slides, the sheet count is checked before any sheet is read.
    if (count > context.limits().max_pages) ReadContext::fail(kDocumentTooManyPagesText);
    for (int i = 0; i < count; ++i) {
        auto target = rels.find(sheets.sheets[i].second);
        // A sheet whose relationship id is empty or unknown is treated as damage.
        if (target == rels.end()) ReadContext::damaged();
        TextBuilder out(context);
        SheetHandler handler(out, strings);
        // Chart sheets and dialog sheets have no cells: they are listed with no text.
        if (auto found = entries.find(target->second); found != entries.end())
            walk_xml(found->second, handler, context);
        // Sheets keep their workbook names and are numbered 1..count in workbook order.
        document.parts.push_back({PartKind::sheet, i + 1, sheets.sheets[i].first, out.take()});
        context.progress(double(i + 1) / count);
    }
    document.page_count = count;
    return document;
}

}  // namespace zumli
