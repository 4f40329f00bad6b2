// One reader per format family, each turning the file at `path` into a document; each throws `ReadStop`.
#pragma once

#include <string>

#include "core/documents/document.h"

namespace zumli {

class ReadContext;

Document read_pdf(const std::string& path, ReadContext& context);
// The resolution a scanned page of `width_points` x `height_points` is rendered at: the settings' own, or
// less so that the picture stays within their pixel bounds; 0 for a page without a usable size.
double scan_resolution(double width_points, double height_points, const DocumentSettings& settings);
Document read_docx(const std::string& path, ReadContext& context);
Document read_pptx(const std::string& path, ReadContext& context);
Document read_xlsx(const std::string& path, ReadContext& context);
// "odt", "ods" or "odp".
Document read_odf(const std::string& path, const std::string& type, ReadContext& context);
Document read_epub(const std::string& path, ReadContext& context);
Document read_html_bytes(const std::string& bytes, ReadContext& context);
Document read_rtf_bytes(const std::string& bytes, ReadContext& context);
Document read_csv_bytes(const std::string& bytes, ReadContext& context);

}  // namespace zumli
