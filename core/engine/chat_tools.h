// `chat_tools`: one step of the agent loop. Posts the conversation and the tool definitions and returns the
// engine's reply message (or null when the answer has none). Streamed, the reply's text reaches the caller
// fragment by fragment while the message is put together from the stream's lines; whole, it is returned
// unchanged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

inline constexpr std::uint32_t kDefaultContextLength = 16384;
// Bounds one whole step: connecting, waiting for the answer and reading it.
inline constexpr std::chrono::milliseconds kChatToolsTimeLimit = std::chrono::seconds(900);

// The request body, members sorted: messages, model, options (num_ctx, temperature), stream, tools.
std::string chat_tools_request_body(const std::string& model, const json& messages, const json& tools,
                                    std::optional<std::uint64_t> num_ctx, bool stream = false);

// The most a step's message may weigh: the whole answer's bytes, or the streamed lines merged into it.
inline constexpr std::size_t kToolChatMessageMaxBytes = std::size_t{64} << 20;

struct ChatToolsStream {
    // Given: the answer is streamed and each non-empty piece of the reply's text is handed over as its line
    // arrives. Empty: the engine answers in one piece.
    std::function<void(const std::string& fragment)> on_fragment;
    // Cancelling it closes the connection and completes the step with the cancelled outcome.
    CancelToken cancel;
    // A streamed message growing past this many bytes (of its lines) ends the step with kJsonOverLimitText.
    std::size_t max_message_bytes = kToolChatMessageMaxBytes;
};

// Puts one streamed line's `message` into the message being assembled: text members (`content`, `thinking`)
// are appended, `tool_calls` entries added after the earlier ones, any other member replaced in place. The
// result equals the message of the same answer given whole.
void merge_streamed_message(ordered_json& message, const ordered_json& line_message);

Outcome chat_tools(const std::string& chat_url, const std::string& model, const json& messages,
                   const json& tools, std::optional<std::uint64_t> num_ctx,
                   std::chrono::milliseconds time_limit = kChatToolsTimeLimit,
                   const StallLimits& limits = kChatStallLimits, const ChatToolsStream& stream = {});

}  // namespace zumli
