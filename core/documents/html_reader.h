// Web pages and e-book chapters (HTML or XHTML) as text with their headings, lists and tables.
#pragma once

#include <string_view>

#include "core/documents/text_builder.h"

namespace zumli {

class ReadContext;

// Walks the page into `out`; the caller takes the text.
void html_to_text(std::string_view bytes, TextBuilder& out, ReadContext& context);

}  // namespace zumli
