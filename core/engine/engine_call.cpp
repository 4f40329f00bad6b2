/*
 * Posts a JSON body to the engine and turns the raw HTTP result into either a parsed JSON object
 * or one French failure. `fetch_from_engine` performs the exchange with the call's timeouts and
 * body cap. `engine_fetch_failure` classifies the result in a fixed order of checks.
 * `post_to_engine` chains the two and then parses the body within kEngineJsonLimits.
 */
#include "core/engine/engine_call.h"

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"

namespace zumli {

HttpResult fetch_from_engine(const EngineCall& call) {
    HttpRequest request;
    request.method = "POST";
    request.url = call.url;
    // Compact dump that leaves non-ASCII as UTF-8. The replace handler swaps invalid UTF-8 in
    // strings for U+FFFD instead of throwing.
    request.body = call.body.dump(-1, ' ', false, json::error_handler_t::replace);
    request.content_type = "application/json";
    request.head_timeout = call.limits.head;
    request.stall_timeout = call.limits.stall;
    request.idle_tick = call.limits.tick;
    request.total_timeout = call.total_timeout;
    request.max_body_bytes = kEngineJsonMaxBytes;
    request.cancel = call.cancel;
    request.bearer_token = call.bearer_token;
    // Because redirects are not followed, the bearer token reaches `call.url` only.
    request.follow_redirects = false;
    return http_fetch(request);
}

std::optional<Outcome> engine_fetch_failure(const HttpResult& result) {
    // Cancellation is checked first, so a cancelled call is never reported as a failure. Too large
    // comes before the status, so an oversized error page gives the over-limit text.
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (result.too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    // No head arrived, so there is no status to read and the transfer itself is reported.
    if (result.failure == HttpFailure::client_unavailable || result.failure == HttpFailure::before_head)
        return Outcome::failure(engine_transport_error(result));
    // For a non-2xx status the body is read only when the transfer completed. It is cut to
    // kEngineErrorBodyMaxBytes and decoded leniently, so a broken UTF-8 tail does not fail. A
    // partial body gives empty text, leaving only the status in the message.
    if (result.status < 200 || result.status > 299) {
        const std::string text =
            result.failure == HttpFailure::none
                ? decode_utf8_lenient(std::string_view(result.body).substr(0, kEngineErrorBodyMaxBytes))
                : std::string();
        return Outcome::failure(
            engine_error_message(static_cast<std::uint16_t>(result.status), engine_error_detail(text)));
    }
    // A 2xx status whose body broke off midway is still a transport failure.
    if (result.failure != HttpFailure::none) return Outcome::failure(engine_transport_error(result));
    return std::nullopt;
}

Outcome post_to_engine(const EngineCall& call) {
    const HttpResult result = fetch_from_engine(call);
    if (auto failure = engine_fetch_failure(result)) return std::move(*failure);
    auto answer = parse_ordered_json_bounded(result.body, kEngineJsonLimits);
    if (answer.status == JsonStatus::over_limit) return Outcome::failure(std::string(kJsonOverLimitText));
    // Valid JSON that is not an object, such as an array or a number, counts as unreadable.
    if (!answer.ok() || !answer.value.is_object())
        return Outcome::failure(std::string(kEngineUnreadableText));
    return Outcome::success(std::move(answer.value));
}

}  // namespace zumli
