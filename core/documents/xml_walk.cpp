/*
 * Feeds an `XmlHandler` the element starts, ends and texts of a document. XML goes through
 * libxml2's streaming reader, and HTML through a repaired tree walked without recursion. Both
 * paths pair each start with one end, empty elements included, and check the context every 4096
 * nodes. Only the XML path gives `XmlElement` a reader, so attributes can be found only there, and
 * only for the node the reader is on while `start` runs.
 */
#include "core/documents/xml_walk.h"

#include <libxml/HTMLparser.h>
#include <libxml/xmlreader.h>

#include <cctype>
#include <climits>
#include <memory>

#include "core/documents/read_context.h"

namespace zumli {
namespace {

// An absent value comes back as an empty view.
std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Parse problems surface through the read status, not through printed messages.
void ignore_error(void*, xmlErrorPtr) {}

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void run_reader(xmlTextReader* reader, XmlHandler& handler, ReadContext& context) {
    xmlTextReaderSetStructuredErrorHandler(reader, ignore_error, nullptr);
    long nodes = 0;
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1) {
        if (++nodes % 4096 == 0) context.check();
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                const std::string local(view(xmlTextReaderConstLocalName(reader)));
                // The reader gives no end node for an empty element, so `end` is called right
                // after `start` to keep the calls paired.
                const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
                handler.start(local, XmlElement(reader));
                if (empty) handler.end(local);
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                handler.end(view(xmlTextReaderConstLocalName(reader)));
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                handler.text(view(xmlTextReaderConstValue(reader)));
                break;
            default:
                break;
        }
    }
    // The status is 0 at the end of input and -1 on an error such as malformed XML.
    if (status != 0) ReadContext::damaged();
}

// HTML documents come as a repaired tree; it is walked with an explicit stack, never by recursion.
void walk_tree(xmlNode* root, XmlHandler& handler, ReadContext& context) {
    long nodes = 0;
    xmlNode* node = root;
    while (node) {
        if (++nodes % 4096 == 0) context.check();
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            // Tree nodes have no reader, so attribute lookups on them return nothing.
            handler.start(view(node->name), XmlElement(nullptr));
            descend = node->children != nullptr;
            // A childless element is ended at once.
            if (!descend) handler.end(view(node->name));
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            handler.text(view(node->content));
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // With no next sibling, the walk climbs to the parent and ends it, repeating until an
        // ancestor has a next sibling. Reaching the document node ends the walk.
        while (node && !node->next) {
            node = node->parent;
            if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return;
            if (node->type == XML_ELEMENT_NODE) handler.end(view(node->name));
        }
        if (node) node = node->next;
    }
}

}  // namespace

std::optional<std::string> XmlElement::attribute(std::string_view local_name) const {
    if (!reader_) return std::nullopt;
    auto* reader = static_cast<xmlTextReader*>(reader_);
    // The reader is moved onto the attributes here; the move back to the element afterwards lets
    // the next read continue from the element.
    if (xmlTextReaderMoveToFirstAttribute(reader) != 1) return std::nullopt;
    std::optional<std::string> found;
    do {
        if (view(xmlTextReaderConstLocalName(reader)) == local_name) {
            // The first attribute with this local name wins; its namespace is not compared.
            found = std::string(view(xmlTextReaderConstValue(reader)));
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
    xmlTextReaderMoveToElement(reader);
    return found;
}

std::optional<std::string> XmlElement::qualified_attribute(const std::string& name) const {
    if (!reader_) return std::nullopt;
    // Returns a copy, which is freed with `xmlFree` once it has been copied into the string.
    xmlChar* value = xmlTextReaderGetAttribute(static_cast<xmlTextReader*>(reader_),
                                               reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!value) return std::nullopt;
    std::string found(view(value));
    xmlFree(value);
    return found;
}

void walk_xml(std::string_view bytes, XmlHandler& handler, ReadContext& context) {
    // The library takes the length as an int.
    if (bytes.size() > INT_MAX) ReadContext::damaged();
    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!reader) ReadContext::damaged();
    run_reader(reader.get(), handler, context);
}

void walk_html(std::string_view bytes, XmlHandler& handler, ReadContext& context) {
    if (bytes.size() > INT_MAX) ReadContext::damaged();
    // Without a declared character set, or with UTF-8 declared only in an XML declaration (which the HTML
    // parser does not read), the text is UTF-8; the parser's own default would be Latin-1.
    std::string head(bytes.substr(0, 2048));
    // Only the first 2048 bytes are searched, lower-cased so that "Charset=" matches too.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool declared_other = false;
    for (const char* key : {"charset=", "encoding="}) {
        // Only the first occurrence of each key counts.
        const std::size_t at = head.find(key);
        if (at == std::string::npos) continue;
        std::size_t value = at + std::string_view(key).size();
        // Quotes and spaces before the value are skipped. `charset="windows-1252"` sets
        // `declared_other`, and the parser is then left to follow the declaration.
        while (value < head.size() && (head[value] == '"' || head[value] == '\'' || head[value] == ' '))
            ++value;
        const std::string_view name = std::string_view(head).substr(value);
        if (!name.starts_with("utf-8") && !name.starts_with("utf8")) declared_other = true;
    }
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
        bytes.data(), static_cast<int>(bytes.size()), nullptr, declared_other ? nullptr : "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
            HTML_PARSE_NOIMPLIED));
    if (!doc) return;  // nothing at all to read: an empty document
    // Parsing a large page can take a while, so the deadline is checked before the walk.
    context.check();
    if (xmlNode* root = xmlDocGetRootElement(doc.get())) {
        // Siblings of the root (comments, a second top-level element) are walked too.
        xmlNode* first = root;
        while (first->prev) first = first->prev;
        // The walk starts from the root's first sibling and follows `next` links from there.
        walk_tree(first, handler, context);
    }
}

}  // namespace zumli
