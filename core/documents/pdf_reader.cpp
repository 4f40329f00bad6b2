// PDF with poppler: the text layer of each page, in reading order; a page without one is a scan, read from
// its picture.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/documents/format_readers.h"
#include "core/documents/page_ocr.h"
#include "core/documents/read_context.h"
#include "core/documents/scan_leftovers.h"
#include "core/platform/posix/private_files.h"

namespace zumli {
namespace {

// Poppler reports every oddity of a damaged file on standard error; the reading's outcome says it instead.
void quiet(const std::string&, void*) {}

// The quiet handler is installed only once, even when several readings start at the same time.
void silence_poppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
}

std::string utf8_of(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Page text as poppler lays it out keeps single line breaks; blank lines become paragraph breaks.
std::string tidy(std::string text) {
    // Form feeds and carriage returns become newlines, then newlines and spaces are trimmed from
    // both ends: "\fHello \n" gives "Hello", and all-blank text gives an empty string.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\f' || c == '\r') c = '\n';
        out += c;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    std::size_t start = out.find_first_not_of("\n ");
    return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace

double scan_resolution(double width_points, double height_points, const DocumentSettings& settings) {
    if (!std::isfinite(width_points) || !std::isfinite(height_points) || width_points < 1 ||
        height_points < 1)
        return 0;
    // At d dots per inch, a page of w by h points is w*d/72 by h*d/72 pixels. The area bound
    // solves for d at ocr_max_pixels, and the side bound at ocr_max_side. Example: a 595 by 842
    // point page, bounds of 4,000,000 pixels and 4,000 pixels a side, and ocr_dpi 300 give an area
    // bound of about 203.4, a side bound of about 342 and a result of about 203.2.
    const double area_bound =
        72.0 * std::sqrt(static_cast<double>(settings.ocr_max_pixels) / (width_points * height_points));
    const double side_bound = 72.0 * settings.ocr_max_side / std::max(width_points, height_points);
    // Poppler rounds each side up: a hair under the bound keeps the picture within it.
    return std::min<double>(settings.ocr_dpi, std::min(area_bound, side_bound) * 0.999);
}

namespace {

std::string read_scanned_page(const poppler::page& page, int number, ReadContext& context) {
    const poppler::rectf box = page.page_rect();
    const double dpi = scan_resolution(box.width(), box.height(), context.limits());
    // A page with a non-finite side or a side under one point is left without text and is not
    // rendered.
    if (dpi <= 0) return {};
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image picture = renderer.render_page(&page, dpi, dpi);
    if (!picture.is_valid()) return {};
    context.check();

    PrivateFile file = create_private_file(context.limits().temporary_folder, kScanFilePrefix);
    if (file.path.empty()) ReadContext::damaged();
    ::close(file.fd);
    struct Removed {
        std::string path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{file.path};
    if (!picture.save(file.path, "png")) ReadContext::damaged();
    return tidy(recognise_page(file.path, number, context));
}

}  // namespace

Document read_pdf(const std::string& path, ReadContext& context) {
    silence_poppler();
    std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
    // Unloadable, locked, empty and over-limit files all stop before any page is read.
    if (!pdf) ReadContext::damaged();
    if (pdf->is_locked()) ReadContext::fail(kDocumentLockedText);
    const int count = pdf->pages();
    if (count <= 0) ReadContext::damaged();
    if (count > context.limits().max_pages) ReadContext::fail(kDocumentTooManyPagesText);

    Document document{"pdf", {}, count};
    document.parts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        context.check();
        std::unique_ptr<poppler::page> page(pdf->create_page(i));
        DocumentPart part{PartKind::page, i + 1, {}, {}};
        // A page that cannot be created is kept with empty text, so there is still one part per
        // page, numbered in order.
        if (page) {
            // The text is taken in reading order rather than physical layout. A page whose tidied
            // text is blank is taken to be a scan and read from its picture.
            part.text =
                tidy(utf8_of(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)));
            if (blank(part.text)) {
                part.text = read_scanned_page(*page, i + 1, context);
                part.ocr = true;
            }
        }
        // Each page's text, whether recognised or not, counts toward the reading's text total.
        context.count_text(part.text.size());
        document.parts.push_back(std::move(part));
        context.progress(double(i + 1) / count);
    }
    return document;
}

}  // namespace zumli
