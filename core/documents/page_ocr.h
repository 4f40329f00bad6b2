// Reads the text of a scanned page from its picture with the character recognition program, run as a child
// process under a time limit (a hostile picture can neither hang nor crash the app) and stopped at once
// when the reading is cancelled.
#pragma once

#include <string>

namespace zumli {

class ReadContext;

// The recognised text of the PNG picture at `png_path`, in the settings' languages. Throws the missing-
// program stop when the program cannot be found, the time stop past the page's limit, the damaged stop when
// the program fails.
std::string recognise_page(const std::string& png_path, ReadContext& context);

}  // namespace zumli
