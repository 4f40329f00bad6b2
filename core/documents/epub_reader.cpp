// E-books (EPUB): the chapters in the order of the package's spine, each one a part.
#include <map>
#include <vector>

#include "core/documents/format_readers.h"
#include "core/documents/html_reader.h"
#include "core/documents/read_context.h"
#include "core/documents/xml_walk.h"
#include "core/documents/zip_entries.h"

namespace zumli {
namespace {

// The filter passed to read_zip_entries: XML, package and HTML entries, chosen by their ending.
bool is_book_entry(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".opf") || name.ends_with(".xhtml") ||
           name.ends_with(".html") || name.ends_with(".htm");
}

// The first rootfile's full-path in META-INF/container.xml names the package; a container without
// one is treated as damaged. The path is resolved from the archive's root.
std::string package_path(const ZipEntries& entries, ReadContext& context) {
    struct Handler : XmlHandler {
        std::string found;
        void start(std::string_view local, const XmlElement& element) override {
            if (local == "rootfile" && found.empty()) found = element.attribute("full-path").value_or("");
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } handler;
    walk_xml(required_entry(entries, "META-INF/container.xml"), handler, context);
    if (handler.found.empty()) ReadContext::damaged();
    return resolve_entry_path("", handler.found);
}

}  // namespace

Document read_epub(const std::string& path, ReadContext& context) {
    const ZipEntries entries = read_zip_entries(path, is_book_entry, context);
    const std::string package = package_path(entries, context);

    struct Handler : XmlHandler {
        std::map<std::string, std::string> manifest;  // id -> href
        std::vector<std::string> spine;               // ids
        void start(std::string_view local, const XmlElement& element) override {
            // Maps manifest ids to hrefs, where a repeated id keeps the last href, and lists the
            // spine's idrefs in order, leaving out those marked linear="no"; a missing linear
            // attribute counts as yes.
            if (local == "item") {
                auto id = element.attribute("id");
                auto href = element.attribute("href");
                if (id && href) manifest[*id] = *href;
            } else if (local == "itemref") {
                if (element.attribute("linear").value_or("yes") != "no")
                    if (auto id = element.attribute("idref")) spine.push_back(*id);
            }
        }
        void end(std::string_view) override {}
        void text(std::string_view) override {}
    } handler;
    walk_xml(required_entry(entries, package), handler, context);

    Document document{"epub", {}, 0};
    const int count = static_cast<int>(handler.spine.size());
    // Spine ids absent from the manifest and hrefs with no matching entry are skipped without
    // moving the progress.
    for (int i = 0; i < count; ++i) {
        auto href = handler.manifest.find(handler.spine[i]);
        if (href == handler.manifest.end()) continue;
        // The href is resolved against the package's own path.
        auto chapter = entries.find(resolve_entry_path(package, href->second));
        if (chapter == entries.end()) continue;
        // A builder per chapter gives each part its own text.
        TextBuilder out(context);
        html_to_text(chapter->second, out, context);
        std::string text = out.take();
        // Covers and blank separators carry no text: they are not counted as chapters.
        if (!text.empty()) {
            // Numbers count only chapters with text: a spine of an empty cover and two chapters
            // numbers them 1 and 2, and the page bound applies to that count.
            const int number = static_cast<int>(document.parts.size()) + 1;
            if (number > context.limits().max_pages) ReadContext::fail(kDocumentTooManyPagesText);
            document.parts.push_back({PartKind::chapter, number, {}, std::move(text)});
        }
        // Progress follows spine positions; with an empty spine the loop never runs, so there is
        // no division by zero.
        context.progress(double(i + 1) / count);
    }
    document.page_count = static_cast<int>(document.parts.size());
    return document;
}

}  // namespace zumli
