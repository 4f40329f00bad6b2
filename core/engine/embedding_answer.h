// The vectors of an embeddings answer, read straight from its text into plain number arrays: an answer of a
// batch holds thousands of numbers, and building them as a tree to copy them again costs as much as the
// transfer. Two shapes: the local engine's `{"embeddings": [[…], …]}` in the texts' order, and an
// OpenAI-compatible server's `{"data": [{"index", "embedding": […]}, …]}`, put in the order of `index`.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/common/bounded_json.h"

namespace zumli {

enum class EmbeddingShape { engine, openai };

struct EmbeddingAnswer {
    enum class Status { ok, unreadable, over_limit, mismatch };
    Status status = Status::unreadable;
    json vectors;  // when ok: `expected` arrays of `dimensions` numbers
};

// Reads `text` within kEngineJsonLimits. `mismatch`: not `expected` vectors, an empty one, one whose length
// differs from `dimensions` (0: the first vector sets it), a value that is not a number, or (OpenAI) indexes
// that are not each of 0…expected-1 once. `unreadable`: not JSON, or not an object.
EmbeddingAnswer read_embedding_answer(std::string_view text, EmbeddingShape shape, std::size_t expected,
                                      std::size_t& dimensions);

}  // namespace zumli
