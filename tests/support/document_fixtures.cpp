/*
 * Builds test documents from scratch. make_pdf writes an uncompressed PDF as text: it numbers
 * objects by their position, records each object's byte offset, and writes the cross-reference
 * table and trailer from those offsets. pdf_string turns text lines into escaped single-byte
 * strings for the Helvetica font. scanned_page runs one text page through make_pdf and Poppler to
 * get a grey picture page. write_zip writes named entries through libarchive.
 */
#include "tests/support/document_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <stdexcept>

namespace zumli::test {
namespace {

// UTF-8 to the bytes of WinAnsiEncoding for the Latin-1 range (and the euro sign), escaped for a PDF string.
std::string pdf_string(const std::string& utf8) {
    std::string out = "(";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        // A multi-byte UTF-8 sequence is decoded to a code point, and a lead byte whose
        // continuation bytes run past the end is kept as the raw byte. For example "é" (C3 A9)
        // gives (0x03 << 6) | 0x29 = 0xE9, which is written as one byte.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        } else if (c >= 0xE0 && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            i += 2;
        }
        // The euro sign is moved to its WinAnsiEncoding byte 0x80, and every other code point
        // above 0xFF becomes '?'.
        if (code == 0x20AC) code = 0x80;
        if (code > 0xFF) code = '?';
        // Parentheses and backslash delimit or escape PDF literal strings, so each one gets a
        // backslash in front.
        if (code == '(' || code == ')' || code == '\\') out += '\\';
        out += static_cast<char>(code);
    }
    return out + ")";
}

}  // namespace

std::string make_pdf(const std::vector<PdfPage>& pages, bool locked) {
    // Index i holds object number i + 1, so the object references, xref entries and /Size all
    // follow from positions in this vector.
    std::vector<std::string> objects;  // objects 1..n, bodies only
    // 1: catalog, 2: page tree, 3: font; then per page: page, content, and a picture when there is one.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("");  // the page tree, once the kids are known
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& page : pages) {
        // The ids come from the current count. With no earlier pages, objects holds 3 entries, so
        // the page is 4, its content 5 and a picture 6. The next page starts at 6 if this page had
        // no picture and at 7 if it had one.
        const int page_id = static_cast<int>(objects.size()) + 1;
        const int content_id = page_id + 1;
        const int picture_id = page_id + 2;
        kids += std::to_string(page_id) + " 0 R ";
        std::string resources = "/Font << /F1 3 0 R >>";
        std::string content;
        if (!page.picture.empty()) {
            resources += " /XObject << /Im1 " + std::to_string(picture_id) + " 0 R >>";
            // The cm matrix scales the image's unit square to the whole media box, so the picture
            // fills the page whatever its pixel size.
            content = "q " + std::to_string(page.width) + " 0 0 " + std::to_string(page.height) +
                      " 0 0 cm /Im1 Do Q";
        } else {
            // Text starts 30 points from the left edge, with its baseline font_size below a point
            // 30 under the top, and uses a leading of font_size + 6. With the defaults that is y =
            // 246 and 30 points between lines, where each T* moves down one line.
            content = "BT /F1 " + std::to_string(page.font_size) + " Tf 30 " +
                      std::to_string(page.height - 30 - page.font_size) + " Td " +
                      std::to_string(page.font_size + 6) + " TL";
            for (const auto& line : page.lines) content += " " + pdf_string(line) + " Tj T*";
            content += " ET";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) + " " +
                          std::to_string(page.height) + "] /Resources << " + resources + " >> /Contents " +
                          std::to_string(content_id) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
        if (!page.picture.empty()) {
            objects.push_back(
                "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.picture_width) +
                " /Height " + std::to_string(page.picture_height) +
                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                std::to_string(page.picture.size()) + " >>\nstream\n" + page.picture + "\nendstream");
        }
    }
    // The page tree is filled in only now, once kids lists every page object in order.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    // Appended last, the encryption dictionary takes object number objects.size(), which the
    // trailer's /Encrypt reference relies on.
    if (locked) {
        // The standard security handler, 40-bit RC4; the user password hash matches no empty password.
        objects.push_back(
            "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44 "
            "/O <0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF> "
            "/U <FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210> >>");
    }

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // Each offset is taken before its object is appended, so it points at that object's "N 0 obj"
    // line.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the required free head of the xref list, so the table counts n + 1 entries for n
    // objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a ten-digit offset, generation 00000, the in-use flag
        // and a two-character line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (locked) {
        pdf += " /Encrypt " + std::to_string(objects.size()) +
               " 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    }
    pdf += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

PdfPage scanned_page(const std::vector<std::string>& lines, int dpi) {
    const PdfPage source = text_page(lines);
    const std::string bytes = make_pdf({source});
    std::unique_ptr<poppler::document> pdf(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!pdf) throw std::runtime_error("the text page did not load");
    std::unique_ptr<poppler::page> page(pdf->create_page(0));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // The pixel size follows from points and dpi: the default 400 × 300 point page at 150 dpi
    // comes out about 833 × 625 pixels.
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid()) throw std::runtime_error("the text page did not render");

    PdfPage scan;
    scan.width = source.width;
    scan.height = source.height;
    scan.picture_width = image.width();
    scan.picture_height = image.height();
    // Rows are copied one at a time because bytes_per_row may include padding. With gray8 each
    // pixel is one byte, so only width bytes are taken from each row.
    for (int row = 0; row < image.height(); ++row)
        scan.picture.append(image.const_data() + static_cast<std::ptrdiff_t>(row) * image.bytes_per_row(),
                            static_cast<std::size_t>(image.width()));
    return scan;
}

void write_zip(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the zip");
    for (const auto& [name, bytes] : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_write_header(writer.get(), entry.get());
        archive_write_data(writer.get(), bytes.data(), bytes.size());
    }
    archive_write_close(writer.get());
}

}  // namespace zumli::test
