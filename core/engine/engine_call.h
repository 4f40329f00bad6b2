// One whole JSON answer from the engine for a small request (model details, a batch of embeddings): the
// transfer's failures, a refusal and an answer that is not a JSON object become the engine's French texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/common/cancel_token.h"
#include "core/common/http_client.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

// "Le moteur IA a donné une réponse illisible."
inline constexpr std::string_view kEngineUnreadableText = "Le moteur IA a donné une réponse illisible.";

struct EngineCall {
    std::string url;
    json body;
    StallLimits limits;
    std::chrono::milliseconds total_timeout{0};
    CancelToken cancel;
    // Sent as a bearer token to `url` only (redirects are not followed); empty: none.
    std::string bearer_token;
};

// The exchange itself, the answer's body at most kEngineJsonMaxBytes.
HttpResult fetch_from_engine(const EngineCall& call);
// What a fetched answer's failure says in the local engine's words (cancelled, too large, the transfer, a
// refusal with the engine's details), or nothing when its body came whole with a 2xx status.
std::optional<Outcome> engine_fetch_failure(const HttpResult& result);

// On success the outcome holds the engine's answer, a JSON object, members in the order sent.
Outcome post_to_engine(const EngineCall& call);

}  // namespace zumli
