// What long documents need of an OpenAI-compatible server: a model's context length, read from its entry in
// `/models`, and embeddings through `/embeddings`, batched like the local engine's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/embed.h"
#include "core/engine/openai_client.h"

namespace zumli {

// A `/models` entry's context length: `max_model_len` (vLLM), `context_length` (gateways) or
// `meta.n_ctx_train` (llama-server), the first that is a positive whole number; nothing otherwise.
std::optional<std::uint64_t> openai_context_length_of(const ordered_json& entry);

// {"contextLength": N} for `model`, or {"contextLength": null} when the server does not say (or does not list
// it); the list's failures as openai_list_models gives them.
Outcome openai_model_context(const OpenAiServer& server, const std::string& model, const CancelToken& cancel);

// The failure of an exchange with the server in its French sentences (the key refused, an unknown model, …),
// or nothing when the body came whole with a 2xx status. `key_sent`: whether the request carried a key.
std::optional<Outcome> openai_fetch_failure(const HttpResult& result, bool key_sent);

// embed_texts through the server's `/embeddings`: the same batches, progress, cancel and checks.
Outcome openai_embed_texts(const OpenAiServer& server, const std::string& model,
                           const std::vector<std::string>& texts, const EmbedBatchHandler& on_batch,
                           const StallLimits& limits, const CancelToken& cancel,
                           std::size_t batch_size = kEmbedBatchSize);

}  // namespace zumli
