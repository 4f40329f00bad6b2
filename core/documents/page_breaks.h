// A word processor's file flows without pages, but its editor may record where the pages ended when it last
// laid the document out: those breaks cut the text into numbered pages, so that a passage can be cited by its
// page. A file that records none stays one part without pages.
#pragma once

#include <string>
#include <vector>

#include "core/documents/document.h"

namespace zumli {

class ReadContext;
class TextBuilder;

class PageBreaks {
  public:
    PageBreaks(TextBuilder& out, ReadContext& context) : out_(out), context_(context) {}

    // The page in progress ends here. A break before any text is the first page's own start and is ignored.
    void page_break();
    // Moves the text into `document`: its pages, or one part without pages when no page ended.
    void finish(Document& document);

  private:
    TextBuilder& out_;
    ReadContext& context_;
    std::vector<std::string> pages_;
};

}  // namespace zumli
