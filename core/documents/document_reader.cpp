/*
 * Turns a named file into the JSON outcome of read_document_file. The type comes from the name's
 * extension, the file is checked with stat for being regular and within the size bound, then
 * read_by_type hands it to the format's reader under a ReadContext that forwards progress as
 * {"progress": share}. The resulting Document becomes ordered JSON, and the exceptions the readers
 * raise are mapped to a French failure or a cancellation.
 */
#include "core/documents/document_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/documents/format_readers.h"
#include "core/documents/read_context.h"

namespace zumli {
namespace {

// Lower-cases what follows the last dot: "Notes.Final.PDF" gives "pdf"; a name without a dot, or
// ending in one, gives an empty string, which matches no type.
std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Loads the whole file for the readers that work on bytes; a file that cannot be opened goes to
// ReadContext::damaged.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ReadContext::damaged();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// PDF and the archive formats read from the path themselves; HTML, RTF and CSV get the bytes, with
// progress set to 0.2 once they are loaded. Only "csv" reaches the last line, since
// document_type_of gives no other remaining type.
Document read_by_type(const std::string& type, const std::string& path, ReadContext& context) {
    if (type == "pdf") return read_pdf(path, context);
    if (type == "docx") return read_docx(path, context);
    if (type == "pptx") return read_pptx(path, context);
    if (type == "xlsx") return read_xlsx(path, context);
    if (type == "odt" || type == "ods" || type == "odp") return read_odf(path, type, context);
    if (type == "epub") return read_epub(path, context);
    const std::string bytes = read_whole(path);
    context.progress(0.2);
    if (type == "html") return read_html_bytes(bytes, context);
    if (type == "rtf") return read_rtf_bytes(bytes, context);
    return read_csv_bytes(bytes, context);
}

// ordered_json keeps the keys in the order written here: type, pages, parts.
ordered_json to_json(const Document& document) {
    ordered_json parts = ordered_json::array();
    for (const auto& part : document.parts) {
        parts.push_back({{"kind", part_kind_name(part.kind)},
                         {"number", part.number},
                         {"name", part.name},
                         {"text", part.text},
                         {"ocr", part.ocr}});
    }
    return {{"type", document.type}, {"pages", document.page_count}, {"parts", std::move(parts)}};
}

}  // namespace

const char* part_kind_name(PartKind kind) {
    switch (kind) {
        case PartKind::page:
            return "page";
        case PartKind::slide:
            return "slide";
        case PartKind::sheet:
            return "sheet";
        case PartKind::chapter:
            return "chapter";
        // whole breaks out of the switch, so it and any value outside the enumeration both return
        // "whole".
        case PartKind::whole:
            break;
    }
    return "whole";
}

std::optional<std::string> document_type_of(std::string_view name) {
    const std::string extension = extension_of(name);
    static const char* const direct[] = {"pdf", "docx", "odt",  "rtf", "xlsx",
                                         "ods", "csv",  "pptx", "odp", "epub"};
    for (const char* type : direct)
        if (extension == type) return std::string(type);
    // Tab-separated files use the CSV reader, whose separator guess finds the tabs.
    if (extension == "tsv") return "csv";
    if (extension == "html" || extension == "htm" || extension == "xhtml") return "html";
    return std::nullopt;
}

Outcome read_document_file(const std::string& path, const std::string& name, const DocumentSettings& settings,
                           const MessageSink& progress, const CancelToken& cancel) {
    const auto type = document_type_of(name);
    if (!type) return Outcome::failure(std::string(kUnsupportedDocumentText) + name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Outcome::failure(std::string(kDocumentDamagedText));
    // The size bound is checked before any byte of the file is read.
    if (static_cast<std::uint64_t>(info.st_size) > settings.max_file_bytes)
        return Outcome::failure(document_too_large_text(settings.max_file_bytes));

    ReadContext context(settings, cancel, [&progress](double share) {
        // An empty sink is skipped, so a reading works without a listener.
        if (progress) progress({{"progress", share}});
    });
    try {
        context.progress(0);
        Document document = read_by_type(*type, path, context);
        context.progress(1);
        return Outcome::success(to_json(document));
    } catch (const ReadStop& stop) {
        if (stop.cancelled) return Outcome::cancelled();
        return Outcome::failure(stop.message);
    } catch (const std::bad_alloc&) {
        return Outcome::failure(std::string(kDocumentOutOfMemoryText));
    } catch (const std::exception&) {
        return Outcome::failure(std::string(kDocumentDamagedText));
    }
}

}  // namespace zumli
