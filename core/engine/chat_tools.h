// `chat_tools`: one step of the agent loop. Posts the conversation and the tool definitions without streaming
// and returns the engine's reply message unchanged (or null when the answer has none).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

inline constexpr std::uint32_t kDefaultContextLength = 16384;
// Bounds one whole step: connecting, waiting for the answer and reading it.
inline constexpr std::chrono::milliseconds kChatToolsTimeLimit = std::chrono::seconds(900);

// The request body, members sorted: messages, model, options (num_ctx, temperature), stream, tools.
std::string chat_tools_request_body(const std::string& model, const json& messages, const json& tools,
                                    std::optional<std::uint64_t> num_ctx);

Outcome chat_tools(const std::string& chat_url, const std::string& model, const json& messages,
                   const json& tools, std::optional<std::uint64_t> num_ctx,
                   std::chrono::milliseconds time_limit = kChatToolsTimeLimit,
                   const StallLimits& limits = kChatStallLimits);

}  // namespace zumli
