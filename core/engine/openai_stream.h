// The reply of an OpenAI-compatible server (`/v1/chat/completions` with `stream: true`), read from the
// values of its server-sent events: the text of `choices[0].delta.content` as it comes, the tool calls of
// `delta.tool_calls` assembled by their `index` (the `arguments` string concatenated across events), and the
// `usage` figures when the server sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/kept_json.h"

namespace zumli {

// The parts of an event `OpenAiReply::read` looks at: `usage`, and `content` and `tool_calls` of the first
// choice's `delta`.
KeptShape openai_event_shape();

class OpenAiReply {
  public:
    using OnFragment = std::function<void(const std::string& fragment)>;
    explicit OpenAiReply(OnFragment on_fragment = {}) : on_fragment_(std::move(on_fragment)) {}

    // One event's value; false when the assembled reply would grow past `max_bytes`.
    bool read(const ordered_json& value, std::size_t max_bytes);

    const std::string& content() const { return content_; }
    // Each entry {"id", "type": "function", "function": {"name", "arguments" (the JSON text as sent)}}.
    const ordered_json& tool_calls() const { return tool_calls_; }
    // {"prompt_tokens", "completion_tokens"} when the server gave them; null otherwise.
    const ordered_json& usage() const { return usage_; }
    // Text fragments received, for a speed counted from the stream when the server gives no usage.
    std::uint64_t fragments() const { return fragments_; }
    std::size_t bytes() const { return bytes_; }

  private:
    OnFragment on_fragment_;
    std::string content_;
    ordered_json tool_calls_ = ordered_json::array();
    ordered_json usage_;
    std::uint64_t fragments_ = 0;
    std::size_t bytes_ = 0;
};

// The French sentence for an answer outside 2xx from an OpenAI-compatible server, by status: a refused key
// (401, 403), an unknown model (404), too many requests (429), a failing server (5xx), any other refusal;
// the server's own words (`error.message`, or the raw body) follow after the details separator. A 401 or 403
// to a request that carried no key (`key_sent` false) is a key that was never kept, not one refused.
std::string openai_error_message(std::uint16_t status, std::string_view body, bool key_sent = true);

inline constexpr std::string_view kOpenAiKeyRefusedText = "Clé d'accès refusée par le serveur.";
inline constexpr std::string_view kOpenAiKeyMissingText =
    "Clé d'accès non conservée : saisissez-la à nouveau.";
inline constexpr std::string_view kOpenAiModelUnknownText =
    "Ce modèle n'existe pas sur le serveur. Choisissez-en un autre dans Paramètres.";
inline constexpr std::string_view kOpenAiBusyText =
    "Le serveur reçoit trop de demandes. Patientez un peu puis réessayez.";
inline constexpr std::string_view kOpenAiServerFailedText =
    "Le serveur IA a rencontré une erreur. Réessayez plus tard.";
inline constexpr std::string_view kOpenAiRefusedPrefix = "Le serveur IA a refusé la demande";

}  // namespace zumli
