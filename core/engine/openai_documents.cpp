/*
 * Serves what long documents need from an OpenAI-compatible server. openai_model_context reuses
 * openai_model_entries and reads a length from the first entry whose id equals the model, using
 * openai_context_length_of. openai_fetch_failure turns an HttpResult into the French failures.
 * openai_embed_texts gives that mapping, the `/embeddings` address, the key and the OpenAI shape
 * to embed_texts_at, which does the batching and checks.
 */
#include "core/engine/openai_documents.h"

#include "core/common/bounded_json.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"
#include "core/engine/openai_stream.h"

namespace zumli {
namespace {

// Only an unsigned number above zero counts; zero, negatives, floats and strings give nothing.
std::optional<std::uint64_t> positive(const ordered_json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > 0) return value->get<std::uint64_t>();
    return std::nullopt;
}

const ordered_json* member(const ordered_json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::uint64_t> openai_context_length_of(const ordered_json& entry) {
    // A field that is present but not valid falls through to the next one: `max_model_len` 0 with
    // `context_length` 4096 gives 4096.
    if (auto length = positive(member(entry, "max_model_len"))) return length;
    if (auto length = positive(member(entry, "context_length"))) return length;
    // `meta` is read only when present; a non-object `meta` gives nothing, since member returns
    // nullptr.
    if (const ordered_json* meta = member(entry, "meta")) return positive(member(*meta, "n_ctx_train"));
    return std::nullopt;
}

Outcome openai_model_context(const OpenAiServer& server, const std::string& model,
                             const CancelToken& cancel) {
    Outcome entries = openai_model_entries(server, cancel);
    if (!entries.ok()) return entries;
    // Starts as null and stays null when the model is not listed or its entry gives no length.
    ordered_json result;
    result["contextLength"] = nullptr;
    for (const ordered_json& entry : entries.value()) {
        const ordered_json* id = member(entry, "id");
        // The id is compared as JSON to the model name; the first match ends the search even when
        // it has no length.
        if (id == nullptr || *id != model) continue;
        if (const auto length = openai_context_length_of(entry)) result["contextLength"] = *length;
        break;
    }
    return Outcome::success(std::move(result));
}

// Checks run in order: cancelled, too large, missing client, unreachable. A non-2xx status then
// takes details only from a body that came whole, cut to kEngineErrorBodyMaxBytes.
std::optional<Outcome> openai_fetch_failure(const HttpResult& result, bool key_sent) {
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (result.too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    if (result.failure == HttpFailure::client_unavailable) return Outcome::failure(result.error_text);
    if (result.failure == HttpFailure::before_head)
        return Outcome::failure(std::string(kOpenAiChatUnreachableText));
    if (result.status < 200 || result.status > 299) {
        const std::string body =
            result.failure == HttpFailure::none
                ? decode_utf8_lenient(std::string_view(result.body).substr(0, kEngineErrorBodyMaxBytes))
                : std::string();
        return Outcome::failure(
            openai_error_message(static_cast<std::uint16_t>(result.status), body, key_sent));
    }
    // A 2xx status with a broken transfer: a stall gets its own sentence, and every other
    // transport error reads as interrupted.
    if (result.failure != HttpFailure::none) {
        const std::string text = engine_transport_error(result);
        return Outcome::failure(text == kEngineStalledText ? std::string(kOpenAiStalledText)
                                                           : std::string(kOpenAiInterruptedText));
    }
    return std::nullopt;
}

Outcome openai_embed_texts(const OpenAiServer& server, const std::string& model,
                           const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                           const StallLimits& limits, const CancelToken& cancel, std::size_t batch_size) {
    const bool key_sent = !server.key.empty();
    // The lambda captures `key_sent` by value, so the endpoint does not depend on `server` for it.
    const EmbedEndpoint endpoint{
        server.base + "/embeddings", server.key, EmbeddingShape::openai,
        [key_sent](const HttpResult& result) { return openai_fetch_failure(result, key_sent); },
        kOpenAiNotCompatibleText};
    return embed_texts_at(endpoint, model, texts, on_batch, limits, cancel, batch_size);
}

}  // namespace zumli
