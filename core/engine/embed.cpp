/*
 * Validates the page's texts and sends them to an embedding endpoint one batch per request.
 * embed_texts_at posts each slice as {model, input} and turns transport or status failures into
 * outcomes through the endpoint's failure hook. It reads each answer with read_embedding_answer,
 * which requires one vector per text, all of the same length. The length found in the first batch
 * is carried in `dimensions`, so every later batch must match it. embed_texts runs the same loop
 * against the engine's endpoint with no token.
 */
#include "core/engine/embed.h"

#include <algorithm>

#include "core/common/bounded_json.h"
#include "core/engine/engine_call.h"

namespace zumli {
namespace {

constexpr std::string_view kTextsNotListText = "une liste de textes est attendue";
constexpr std::string_view kTooManyTextsText = "trop de passages à la fois";
constexpr std::string_view kTextTooLongText = "un passage est trop long";

}  // namespace

std::optional<std::string> decode_embed_texts(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return std::string(kTextsNotListText);
    // The count is checked before anything is copied, so an oversized list is refused without
    // reserving room for it.
    if (value.size() > kEmbedMaxTexts) return std::string(kTooManyTextsText);
    out.clear();
    out.reserve(value.size());
    for (const auto& text : value) {
        // A non-string element gets the same reason as a value that is not an array: either way
        // the page sent no list of texts.
        if (!text.is_string()) return std::string(kTextsNotListText);
        if (text.get_ref<const std::string&>().size() > kEmbedMaxTextBytes)
            return std::string(kTextTooLongText);
        out.push_back(text.get<std::string>());
    }
    return std::nullopt;
}

Outcome embed_texts_at(const EmbedEndpoint& endpoint, const std::string& model,
                       const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                       const StallLimits& limits, const CancelToken& cancel, std::size_t batch_size) {
    // A batch size of zero would never advance `at`, so it is raised to one.
    batch_size = std::max<std::size_t>(1, batch_size);
    std::size_t dimensions = 0;
    // With 40 texts and a batch size of 16, the slices are [0,16), [16,32) and [32,40); the last
    // one is shorter.
    for (std::size_t at = 0; at < texts.size(); at += batch_size) {
        // Checked before each request, so a cancel that arrives between batches stops the loop
        // without another request.
        if (cancel.cancelled()) return Outcome::cancelled();
        const std::size_t end = std::min(texts.size(), at + batch_size);
        json input = json::array();
        input.get_ref<json::array_t&>().reserve(end - at);
        for (std::size_t i = at; i < end; ++i) input.push_back(texts[i]);
        EngineCall call{endpoint.url, json{{"model", model}, {"input", std::move(input)}},
                        limits,       std::chrono::milliseconds(0),
                        cancel,       endpoint.bearer_token};
        const HttpResult result = fetch_from_engine(call);
        if (auto failure = endpoint.failure(result)) return std::move(*failure);
        // `dimensions` goes in and comes back out, so a batch whose vectors differ in length from
        // an earlier batch's is reported as a mismatch.
        EmbeddingAnswer answer = read_embedding_answer(result.body, endpoint.shape, end - at, dimensions);
        switch (answer.status) {
            case EmbeddingAnswer::Status::ok:
                break;
            case EmbeddingAnswer::Status::over_limit:
                return Outcome::failure(std::string(kJsonOverLimitText));
            case EmbeddingAnswer::Status::unreadable:
                return Outcome::failure(std::string(endpoint.unreadable_text));
            case EmbeddingAnswer::Status::mismatch:
                return Outcome::failure(std::string(kEmbedMismatchText));
        }
        // `done` is the running count: 16, 32 and then 40 in the example above.
        if (on_batch) on_batch(end, texts.size(), std::move(answer.vectors));
    }
    // An empty `texts` sends no request and completes with count 0 and dimensions 0.
    ordered_json result;
    result["count"] = texts.size();
    result["dimensions"] = dimensions;
    return Outcome::success(std::move(result));
}

Outcome embed_texts(const std::string& embed_url, const std::string& model,
                    const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                    const StallLimits& limits, const CancelToken& cancel, std::size_t batch_size) {
    const EmbedEndpoint endpoint{embed_url, "", EmbeddingShape::engine, engine_fetch_failure,
                                 kEngineUnreadableText};
    return embed_texts_at(endpoint, model, texts, on_batch, limits, cancel, batch_size);
}

}  // namespace zumli
