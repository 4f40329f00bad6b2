// Documents made by the tests themselves: a small PDF writer (text pages, picture-only pages, a password
// lock) and zip packages written from XML, as office and e-book files are.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zumli::test {

// One PDF page: either lines of text (Latin-1 range, drawn in Helvetica) or a grey picture filling the page.
struct PdfPage {
    std::vector<std::string> lines;  // UTF-8
    int width = 400;
    int height = 300;
    int font_size = 24;
    // A picture-only page: 8-bit grey pixels, row by row, `picture_width` x `picture_height`.
    std::string picture;
    int picture_width = 0;
    int picture_height = 0;
};

// A page of text lines.
inline PdfPage text_page(std::vector<std::string> lines) {
    PdfPage page;
    page.lines = std::move(lines);
    return page;
}

// The bytes of a PDF holding `pages`; `locked` adds an encryption dictionary whose user password is not
// empty.
std::string make_pdf(const std::vector<PdfPage>& pages, bool locked = false);

// A page of picture only, made by drawing `lines` on a text page and rendering it to grey pixels at `dpi`:
// what a scanner gives.
PdfPage scanned_page(const std::vector<std::string>& lines, int dpi = 150);

// A zip archive of (name, bytes) entries, in order.
void write_zip(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace zumli::test
