/*
 * Cuts the builder's text into pages: each break takes what was written since the last one, and
 * finish appends the rest as the last page, or makes one whole part when no page ended.
 */
#include "core/documents/page_breaks.h"

#include <algorithm>
#include <cctype>

#include "core/documents/read_context.h"
#include "core/documents/text_builder.h"

namespace zumli {

void PageBreaks::page_break() {
    std::string page = out_.take();
    const bool blank = std::all_of(page.begin(), page.end(), [](unsigned char c) { return std::isspace(c); });
    if (pages_.empty() && blank) return;
    // The +1 leaves room for the last page that finish adds: with max_pages 10, the tenth break
    // fails.
    if (static_cast<int>(pages_.size()) + 1 >= context_.limits().max_pages)
        ReadContext::fail(kDocumentTooManyPagesText);
    pages_.push_back(std::move(page));
    context_.check();
}

void PageBreaks::finish(Document& document) {
    if (pages_.empty()) {
        document.parts.push_back({PartKind::whole, 0, {}, out_.take()});
        return;
    }
    pages_.push_back(out_.take());
    for (std::size_t i = 0; i < pages_.size(); ++i)
        document.parts.push_back({PartKind::page, static_cast<int>(i) + 1, {}, std::move(pages_[i])});
    document.page_count = static_cast<int>(pages_.size());
}

}  // namespace zumli
