#include "core/engine/chat_tools.h"

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"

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

}  // namespace

std::string chat_tools_request_body(const std::string& model, const json& messages, const json& tools,
                                    std::optional<std::uint64_t> num_ctx) {
    // Keys are sorted at every depth on the wire, the caller's objects included.
    const json body = {
        {"model", model},
        {"messages", messages},
        {"tools", tools},
        {"stream", false},
        {"options", {{"num_ctx", num_ctx.value_or(kDefaultContextLength)}, {"temperature", 0.2}}}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome chat_tools(const std::string& chat_url, const std::string& model, const json& messages,
                   const json& tools, std::optional<std::uint64_t> num_ctx,
                   std::chrono::milliseconds time_limit, const StallLimits& limits) {
    HttpRequest request;
    request.method = "POST";
    request.url = chat_url;
    request.content_type = "application/json";
    request.body = chat_tools_request_body(model, messages, tools, num_ctx);
    request.total_timeout = time_limit;
    request.head_timeout = limits.head;
    request.stall_timeout = limits.stall;
    request.max_body_bytes = kEngineJsonMaxBytes;

    const HttpResult result = http_fetch(request);
    if (result.too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    if (result.failure == HttpFailure::client_unavailable || result.failure == HttpFailure::before_head) {
        return Outcome::failure(engine_transport_error(result));
    }
    if (result.status < 200 || result.status > 299) {
        // A body that could not be read whole counts as empty.
        const std::string text =
            result.failure == HttpFailure::none ? decode_utf8_lenient(result.body) : std::string();
        return Outcome::failure(
            engine_error_message(static_cast<std::uint16_t>(result.status), engine_error_detail(text)));
    }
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

}  // namespace zumli
