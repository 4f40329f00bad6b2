// `chat`: posts the conversation to the engine with streaming on and sends every reply fragment on the
// channel the moment its line is complete. Completes once the engine closes the stream, with the figures of
// its last line (see `StreamLine::stats`), or null when the stream had none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/chat_message.h"
#include "core/engine/engine_errors.h"

namespace zumli {

// The request body, members sorted: keep_alive, messages (content, images only when present, role), model,
// options ({"num_ctx"} only when `num_ctx` is given), stream.
std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              std::optional<std::uint64_t> num_ctx = std::nullopt);

// `chat_url` is the engine's chat endpoint, e.g. "http://localhost:11434/api/chat". Cancelling `cancel`
// closes the connection (the engine then stops generating) and completes with the cancelled outcome.
Outcome chat(const std::string& chat_url, const std::string& model, const std::vector<ChatMessage>& messages,
             const MessageSink& on_token, const StallLimits& limits = kChatStallLimits,
             const CancelToken& cancel = CancelToken(), std::optional<std::uint64_t> num_ctx = std::nullopt);

}  // namespace zumli
