#include "core/engine/chat_tools.h"

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"

namespace zumli {
namespace {

// How the client reports an answer that is not JSON; the parser's reason follows.
constexpr std::string_view kUndecodableBodyText = "error decoding response body: ";

// The parser's own sentence without its "[json.exception.…] " prefix.
std::string parse_reason(const std::exception& error) {
    std::string_view text = error.what();
    if (!text.empty() && text.front() == '[') {
        if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// The failures that end a step before any of the answer could be used.
std::optional<Outcome> transfer_failure(const HttpResult& result) {
    switch (result.failure) {
        case HttpFailure::cancelled:
            return Outcome::cancelled();
        case HttpFailure::client_unavailable:
        case HttpFailure::before_head:
            return Outcome::failure(engine_transport_error(result));
        default:
            return std::nullopt;
    }
}

// An answer outside 2xx; a body that could not be read whole counts as empty. Only its first
// kEngineErrorBodyMaxBytes are read as the engine's words, as for a streamed answer.
Outcome refusal(const HttpResult& result, const std::string& body) {
    const std::string text =
        result.failure == HttpFailure::none
            ? decode_utf8_lenient(std::string_view(body).substr(0, kEngineErrorBodyMaxBytes))
            : std::string();
    return Outcome::failure(
        engine_error_message(static_cast<std::uint16_t>(result.status), engine_error_detail(text)));
}

Outcome whole_answer(HttpRequest& request) {
    const HttpResult result = http_fetch(request);
    if (result.too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    if (auto failure = transfer_failure(result)) return *failure;
    if (!is_success(result.status)) return refusal(result, result.body);
    if (result.failure != HttpFailure::none) return Outcome::failure(engine_transport_error(result));

    // Checked before parsing: a deeply nested answer is never built.
    if (!json_within_limits(result.body, kEngineJsonLimits))
        return Outcome::failure(std::string(kJsonOverLimitText));

    ordered_json answer;
    try {
        answer = ordered_json::parse(result.body);  // member order kept as the engine sent it
    } catch (const std::exception& error) {
        return Outcome::failure(std::string(kUndecodableBodyText) + parse_reason(error));
    }
    if (!answer.is_object()) return Outcome::success();
    const auto message = answer.find("message");
    if (message == answer.end()) return Outcome::success();
    return Outcome::success(*message);
}

Outcome streamed_answer(const HttpRequest& request, const ChatToolsStream& stream) {
    ordered_json message;          // null until a line carries one
    std::size_t merged_bytes = 0;  // of the lines merged into it: at most what a whole answer may weigh
    bool too_large = false;
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true),
                              [&](ordered_json& value, std::string_view record) {
                                  if (!value.is_object())
                                      return true;  // lines other than objects are skipped, as in plain chat
                                  const auto part = value.find("message");
                                  if (part == value.end()) return true;
                                  merged_bytes += record.size();
                                  if (merged_bytes > stream.max_message_bytes) {
                                      too_large = true;
                                      return false;
                                  }
                                  merge_streamed_message(message, *part);
                                  if (part->is_object()) {
                                      const auto content = part->find("content");
                                      if (content != part->end() && content->is_string() &&
                                          !content->get_ref<const std::string&>().empty()) {
                                          stream.on_fragment(content->get<std::string>());
                                      }
                                  }
                                  return true;
                              });
    const EngineStreamEnd end = read_engine_stream(request, reader);
    if (auto failure = engine_stream_failure(end)) return std::move(*failure);
    if (too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    return Outcome::success(std::move(message));
}

}  // namespace

std::string chat_tools_request_body(const std::string& model, const json& messages, const json& tools,
                                    std::optional<std::uint64_t> num_ctx, bool stream) {
    // Keys are sorted at every depth on the wire, the caller's objects included.
    const json body = {
        {"model", model},
        {"messages", messages},
        {"tools", tools},
        {"stream", stream},
        {"options", {{"num_ctx", num_ctx.value_or(kDefaultContextLength)}, {"temperature", 0.2}}}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void merge_streamed_message(ordered_json& message, const ordered_json& line_message) {
    if (!message.is_object() || !line_message.is_object()) {
        message = line_message;
        return;
    }
    for (const auto& [key, value] : line_message.items()) {
        const auto held = message.find(key);
        if (held == message.end()) {
            message[key] = value;
        } else if ((key == "content" || key == "thinking") && held->is_string() && value.is_string()) {
            held->get_ref<std::string&>() += value.get_ref<const std::string&>();
        } else if (key == "tool_calls" && held->is_array() && value.is_array()) {
            for (const auto& call : value) held->push_back(call);
        } else if (!value.is_null()) {  // a later line's null does not wipe what an earlier one brought
            *held = value;
        }
    }
}

Outcome chat_tools(const std::string& chat_url, const std::string& model, const json& messages,
                   const json& tools, std::optional<std::uint64_t> num_ctx,
                   std::chrono::milliseconds time_limit, const StallLimits& limits,
                   const ChatToolsStream& stream) {
    const bool streamed = static_cast<bool>(stream.on_fragment);
    HttpRequest request = engine_stream_request(
        chat_url, chat_tools_request_body(model, messages, tools, num_ctx, streamed), limits, stream.cancel);
    request.total_timeout = time_limit;
    request.max_body_bytes = kToolChatMessageMaxBytes;  // a whole answer (http_fetch only)
    return streamed ? streamed_answer(request, stream) : whole_answer(request);
}

}  // namespace zumli
