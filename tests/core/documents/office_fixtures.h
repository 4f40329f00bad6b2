// Minimal office and e-book packages, zipped from XML the way the applications write them.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/document_fixtures.h"

namespace zumli::test {

// WordprocessingML namespace declaration as an attribute string, spliced into the root elements of
// styles.xml and document.xml so their w: prefixes resolve.
inline const std::string kW = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
// Relationships namespace declaration, added to the workbook and presentation roots in the tests
// so their r:id attributes resolve.
inline const std::string kR =
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// Package-level relationships with one entry, rId1, pointing at the part the reader must start
// from: word/document.xml, xl/workbook.xml or ppt/presentation.xml in these tests.
inline std::string root_rels(const std::string& target) {
    return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
           target + R"("/></Relationships>)";
}

// Wraps the caller's Relationship elements. An empty string gives a relationships file with no
// entries, as write_docx uses for the document.
inline std::string rels(const std::string& items) {
    return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           items + "</Relationships>";
}

// The styles part maps the style ids Titre1 and Titre2 to the names "heading 1" and "heading 2",
// so a paragraph styled Titre1 must be recognised by its name, not its id. The body goes unescaped
// inside w:body, so callers pass well-formed XML.
inline void write_docx(const std::filesystem::path& path, const std::string& body) {
    write_zip(path,
              {{"[Content_Types].xml", "<Types/>"},
               {"_rels/.rels", root_rels("word/document.xml")},
               {"word/_rels/document.xml.rels", rels("")},
               {"word/styles.xml",
                "<w:styles " + kW +
                    R"(><w:style w:styleId="Titre1"><w:name w:val="heading 1"/></w:style>)"
                    R"(<w:style w:styleId="Titre2"><w:name w:val="heading 2"/></w:style></w:styles>)"},
               {"word/document.xml", "<w:document " + kW + "><w:body>" + body + "</w:body></w:document>"}});
}

// The body goes inside office:body and automatic_styles inside office:automatic-styles, letting a
// test define paragraph styles such as P1 with fo:break-before. The default empty string leaves
// that element empty.
inline std::string odf_content(const std::string& body, const std::string& automatic_styles = "") {
    return R"(<?xml version="1.0"?><office:document-content)"
           R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
           R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
           R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
           R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
           R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
           R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
           R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
           R"( xmlns:office2="x"><office:automatic-styles>)" +
           automatic_styles + "</office:automatic-styles><office:body>" + body +
           "</office:body></office:document-content>";
}

inline void write_odf(const std::filesystem::path& path, const std::string& mimetype, const std::string& body,
                      const std::string& automatic_styles = "") {
    // The mimetype entry is written first, and its value is the suffix appended to the
    // OpenDocument prefix: "text" gives application/vnd.oasis.opendocument.text.
    write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument." + mimetype},
                     {"META-INF/manifest.xml", "<manifest/>"},
                     {"content.xml", odf_content(body, automatic_styles)}});
}

}  // namespace zumli::test
