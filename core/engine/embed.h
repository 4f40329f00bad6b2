// Embeddings of many texts through the engine's `/api/embed`, a batch per request so that progress shows and
// a cancel is heard between batches as well as during one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/http_client.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/embedding_answer.h"

namespace zumli {

inline constexpr std::size_t kEmbedBatchSize = 16;
// Bounds on what the page may hand over in one call: a 2,000-page document cut into passages stays far below.
inline constexpr std::size_t kEmbedMaxTexts = 50'000;
inline constexpr std::size_t kEmbedMaxTextBytes = std::size_t{64} << 10;

// "Le modèle d'indexation n'a pas donné un vecteur par passage."
inline constexpr std::string_view kEmbedMismatchText =
    "Le modèle d'indexation n'a pas donné un vecteur par passage.";

// A model may take a while to load before its first batch; each batch then comes in seconds.
inline constexpr StallLimits kEmbedStallLimits{std::chrono::seconds(300), std::chrono::seconds(120)};

// The page's list of texts: an array of at most kEmbedMaxTexts strings of at most kEmbedMaxTextBytes each.
std::optional<std::string> decode_embed_texts(const json& value, std::vector<std::string>& out);

// Called after each batch with the number of texts done so far and that batch's vectors, in order.
using EmbedBatchHandler = std::function<void(std::size_t done, std::size_t total, json vectors)>;

// Where batches are posted: the same request body (`{"model", "input": [...]}`) for every engine, their
// answer in `shape`, a refused or failed exchange in the engine's own words.
struct EmbedEndpoint {
    std::string url;
    std::string bearer_token;
    EmbeddingShape shape = EmbeddingShape::engine;
    // Nothing when the body came whole with a 2xx status.
    std::function<std::optional<Outcome>(const HttpResult&)> failure;
    // An answer that is no JSON object.
    std::string_view unreadable_text;
};

Outcome embed_texts_at(const EmbedEndpoint& endpoint, const std::string& model,
                       const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                       const StallLimits& limits, const CancelToken& cancel,
                       std::size_t batch_size = kEmbedBatchSize);

// Embeds `texts` with `model` at `embed_url` (e.g. "http://localhost:11434/api/embed"). Completes with
// {"count": N, "dimensions": D}; every vector has D numbers.
Outcome embed_texts(const std::string& embed_url, const std::string& model,
                    const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                    const StallLimits& limits, const CancelToken& cancel,
                    std::size_t batch_size = kEmbedBatchSize);

}  // namespace zumli
