// The fake engine's generated answers about models: a show answer carrying a context length, and
// deterministic embeddings (a hashed bag of words) so that texts sharing words lie close together.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"

namespace zumli::test {

inline constexpr std::size_t kDefaultEmbedDimensions = 256;
inline constexpr std::uint64_t kDefaultContextLength = 32768;

// An engine-shaped `/api/show` answer: model_info with "<arch>.context_length", and `num_ctx` in its
// parameters when given.
json show_answer(const std::string& model, std::uint64_t context_length,
                 std::optional<std::uint64_t> num_ctx);

// Each word (letters and digits, ASCII letters lower-cased, other bytes kept) counts in the dimension its
// hash picks; the vector is scaled to length 1 (all zeros for a text without words).
std::vector<double> hashed_words_vector(const std::string& text, std::size_t dimensions);

}  // namespace zumli::test
