/*
 * Streams a pull request to the engine and turns the reply into an Outcome. pull_model_from posts
 * the request and keeps the body of a refused reply as text. An accepted body is split into lines
 * by LineBuffer, and read_pull_line classifies each line. Progress lines go to the sink, and an
 * error line stops the stream. pull_model supplies the engine's base URL and the config's download
 * limits.
 */
#include "core/provision/model_pull.h"

#include <optional>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_address.h"
#include "core/engine/engine_errors.h"
#include "core/engine/stream_lines.h"

namespace zumli {

PullLine read_pull_line(std::string_view line) {
    PullLine read;
    auto parsed = parse_json_bounded(line, kEngineJsonLimits);
    // A line that is not JSON within the engine limits comes back as a default PullLine, without
    // an error or a value.
    if (!parsed.ok()) return read;
    if (parsed.value.is_object()) {
        const auto error = parsed.value.find("error");
        // Only a string-valued "error" member counts; an object whose error is not a string is
        // forwarded as progress.
        if (error != parsed.value.end() && error->is_string()) {
            read.kind = PullLine::Kind::error;
            read.error = error->get<std::string>();
            return read;
        }
    }
    read.kind = PullLine::Kind::progress;
    read.value = std::move(parsed.value);
    return read;
}

Outcome pull_model_from(const std::string& base_url, const std::string& model, const MessageSink& progress,
                        const StallLimits& limits, const CancelToken& cancel) {
    HttpRequest request;
    request.cancel = cancel;
    request.method = "POST";
    request.url = base_url + "/api/pull";
    request.content_type = "application/json";
    request.body = json{{"model", model}, {"stream", true}}.dump();  // members sorted: model, then stream
    request.head_timeout = limits.head;
    request.stall_timeout = limits.stall;
    request.idle_tick = limits.tick;

    bool accepted = false;
    std::string refusal_body;
    LineBuffer lines;
    std::optional<std::string> engine_error;

    const auto on_head = [&](long status, std::optional<long long>) {
        // Any status lets reading continue, so the body of a refused reply can be collected for
        // the message.
        accepted = status >= 200 && status <= 299;
        return true;
    };
    const auto on_line = [&](std::string_view line) {
        PullLine read = read_pull_line(line);
        switch (read.kind) {
            case PullLine::Kind::error:
                engine_error = std::move(read.error);
                // Returning false stops the stream. The saved error text is then reported before
                // result.failure is looked at, so it replaces the failure this stop causes.
                return false;
            case PullLine::Kind::progress:
                progress(ordered_json(read.value));
                return true;
            case PullLine::Kind::skip:
                return true;
        }
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (!accepted) {
            refusal_body.append(chunk);
            return true;
        }
        return lines.feed(chunk, on_line);
    };

    const HttpResult result = http_stream(request, on_head, on_chunk);
    // Cancellation takes precedence even over an error line already read.
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (engine_error) return Outcome::failure(*engine_error);
    switch (result.failure) {
        case HttpFailure::client_unavailable:
            return Outcome::failure(result.error_text);
        case HttpFailure::before_head:
            return Outcome::failure(engine_transport_error(result));
        case HttpFailure::during_body:
            // The reply was refused and its body broke off, so only the prefix is given.
            if (!accepted)
                return Outcome::failure(std::string(kPullRefusedPrefix));  // unreadable: empty text
            return Outcome::failure(engine_transport_error(result));
        case HttpFailure::aborted:
        case HttpFailure::cancelled:
        case HttpFailure::none:
            break;
    }
    // The refusal body is decoded leniently, so bytes that are not valid UTF-8 still give a
    // readable message.
    if (!accepted)
        return Outcome::failure(std::string(kPullRefusedPrefix) + decode_utf8_lenient(refusal_body));
    // A last line without its line feed is incomplete and is not forwarded.
    return Outcome::success();
}

Outcome pull_model(const CoreConfig& config, const std::string& model, const MessageSink& progress,
                   const CancelToken& cancel) {
    return pull_model_from(engine_base_url(config, LoopbackName::numeric), model, progress,
                           config.download_limits, cancel);
}

}  // namespace zumli
