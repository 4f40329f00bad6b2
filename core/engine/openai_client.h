// The commands' engine when it is an OpenAI-compatible server: its model list (`/models`), streamed replies
// and tool-calling steps (`/chat/completions` with server-sent events), read through the engine stream
// reader's event framing. The page's messages and the results keep the local engine's shapes, so the page
// sees the same commands whichever engine answers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/chat_message.h"
#include "core/engine/chat_tools.h"
#include "core/settings/server_address.h"

namespace zumli {

inline constexpr std::string_view kOpenAiUnreachableText = "Adresse injoignable.";
inline constexpr std::string_view kOpenAiNotCompatibleText =
    "Ce serveur ne répond pas comme un serveur compatible OpenAI.";
inline constexpr std::string_view kOpenAiChatUnreachableText =
    "Le serveur IA est injoignable. Vérifiez son adresse dans Paramètres.";
inline constexpr std::string_view kOpenAiStalledText = "Le serveur IA ne répond plus. Réessayez.";
inline constexpr std::string_view kOpenAiInterruptedText =
    "Le serveur IA a interrompu sa réponse. Réessayez.";
inline constexpr std::string_view kOpenAiNoDownloadText =
    "Un serveur compatible OpenAI ne télécharge pas de modèles depuis ZUMLI AI : choisissez l'un des siens.";

struct OpenAiServer {
    // Base address without a trailing slash, e.g. "https://gpu.example.org/v1".
    std::string base;
    // Sent as a bearer token to `base` only; empty: none.
    std::string key;
};

// The entries of `/models` as the server wrote them (its `data` list), or the French failure
// openai_list_models gives.
Outcome openai_model_entries(const OpenAiServer& server, const CancelToken& cancel = CancelToken());

// [{"name", "size": 0}] from `/models`, or a French failure: the key refused, not such a server,
// unreachable.
Outcome openai_list_models(const OpenAiServer& server, const CancelToken& cancel = CancelToken());

// The page's messages in the server's shape: pictures become `image_url` parts with data URLs, tool calls
// get ids and their arguments as JSON text, a tool's answer names the call it answers.
json openai_messages(const json& page_messages);

std::string openai_chat_body(const std::string& model, const std::vector<ChatMessage>& messages);
std::string openai_tools_body(const std::string& model, const json& messages, const json& tools);

// Streams the reply's text to `on_token`; completes with figures in the local engine's names
// (`eval_count`, `eval_duration`, `prompt_eval_count`, `prompt_eval_duration`) from the server's `usage`,
// or counted from the stream when it gives none.
Outcome openai_chat(const OpenAiServer& server, const std::string& model,
                    const std::vector<ChatMessage>& messages, const MessageSink& on_token,
                    const StallLimits& limits = kChatStallLimits, const CancelToken& cancel = CancelToken());

// One agent step: the reply message as the local engine gives it ({role, content, tool_calls: [{id,
// function: {name, arguments (an object when the text is JSON)}}]}).
Outcome openai_chat_tools(const OpenAiServer& server, const std::string& model, const json& messages,
                          const json& tools, std::chrono::milliseconds time_limit = kChatToolsTimeLimit,
                          const StallLimits& limits = kChatStallLimits, const ChatToolsStream& stream = {});

}  // namespace zumli
