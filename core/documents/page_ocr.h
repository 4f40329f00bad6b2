// Reads the text of a scanned page from its picture with the character recognition program, run as a child
// process under a time limit (a hostile picture can neither hang nor crash the app) and stopped at once
// when the reading is cancelled.
#pragma once

#include <string>

namespace zumli {

class ReadContext;

// The recognised text of the PNG picture at `png_path` (page `page` of its document), in the settings'
// languages. The program runs under the settings' memory bound and the page's time limit. Throws the
// missing-program stop when the program cannot be found, and a stop naming the page when it runs too long or
// fails (its memory bound reached, a crash).
std::string recognise_page(const std::string& png_path, int page, ReadContext& context);

}  // namespace zumli
