// One whole JSON answer from the engine for a small request (model details, a batch of embeddings): the
// transfer's failures, a refusal and an answer that is not a JSON object become the engine's French texts.
#pragma once

#include <chrono>
#include <string>

#include "core/common/cancel_token.h"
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
};

// On success the outcome holds the engine's answer, a JSON object, members in the order sent.
Outcome post_to_engine(const EngineCall& call);

}  // namespace zumli
