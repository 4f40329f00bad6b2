// Full Unicode lower-casing of UTF-8 text, used to order folder listings.
#pragma once

#include <string>
#include <string_view>

namespace zumli {

// Lower-cases valid UTF-8 text with the full mapping: every letter of every script (not only A to Z), U+0130
// to "i" + U+0307, and a capital sigma that ends a word to U+03C2. Invalid bytes are copied unchanged.
std::string lower_case_full(std::string_view text);

}  // namespace zumli
