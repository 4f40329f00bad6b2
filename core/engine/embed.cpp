#include "core/engine/embed.h"

#include <algorithm>

#include "core/engine/engine_call.h"

namespace zumli {
namespace {

constexpr std::string_view kTextsNotListText = "une liste de textes est attendue";
constexpr std::string_view kTooManyTextsText = "trop de passages à la fois";
constexpr std::string_view kTextTooLongText = "un passage est trop long";

// The batch's vectors as plain numbers, or nothing when the answer does not hold `expected` vectors of
// `dimensions` numbers each (0: the first vector sets it).
std::optional<json> batch_vectors(const ordered_json& answer, std::size_t expected, std::size_t& dimensions) {
    const auto list = answer.find("embeddings");
    if (list == answer.end() || !list->is_array() || list->size() != expected) return std::nullopt;
    json vectors = json::array();
    for (const auto& vector : *list) {
        if (!vector.is_array() || vector.empty()) return std::nullopt;
        if (dimensions == 0) dimensions = vector.size();
        if (vector.size() != dimensions) return std::nullopt;
        json numbers = json::array();
        for (const auto& number : vector) {
            if (!number.is_number()) return std::nullopt;
            numbers.push_back(number.get<double>());
        }
        vectors.push_back(std::move(numbers));
    }
    return vectors;
}

}  // namespace

std::optional<std::string> decode_embed_texts(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return std::string(kTextsNotListText);
    if (value.size() > kEmbedMaxTexts) return std::string(kTooManyTextsText);
    out.clear();
    out.reserve(value.size());
    for (const auto& text : value) {
        if (!text.is_string()) return std::string(kTextsNotListText);
        if (text.get_ref<const std::string&>().size() > kEmbedMaxTextBytes)
            return std::string(kTextTooLongText);
        out.push_back(text.get<std::string>());
    }
    return std::nullopt;
}

Outcome embed_texts(const std::string& embed_url, const std::string& model,
                    const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                    const StallLimits& limits, const CancelToken& cancel, std::size_t batch_size) {
    batch_size = std::max<std::size_t>(1, batch_size);
    std::size_t dimensions = 0;
    for (std::size_t at = 0; at < texts.size(); at += batch_size) {
        if (cancel.cancelled()) return Outcome::cancelled();
        const std::size_t end = std::min(texts.size(), at + batch_size);
        json input = json::array();
        for (std::size_t i = at; i < end; ++i) input.push_back(texts[i]);
        EngineCall call{embed_url, json{{"model", model}, {"input", std::move(input)}}, limits,
                        std::chrono::milliseconds(0), cancel};
        Outcome answer = post_to_engine(call);
        if (!answer.ok()) return answer;
        auto vectors = batch_vectors(answer.value(), end - at, dimensions);
        if (!vectors) return Outcome::failure(std::string(kEmbedMismatchText));
        if (on_batch) on_batch(end, texts.size(), std::move(*vectors));
    }
    ordered_json result;
    result["count"] = texts.size();
    result["dimensions"] = dimensions;
    return Outcome::success(std::move(result));
}

}  // namespace zumli
