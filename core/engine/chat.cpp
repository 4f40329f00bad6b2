#include "core/engine/chat.h"

#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"
#include "core/engine/stream_lines.h"

namespace zumli {

std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages) {
    json list = json::array();
    for (const ChatMessage& msg : messages) {
        json item = {{"role", msg.role}, {"content", msg.content}};
        if (msg.images) item["images"] = *msg.images;
        list.push_back(std::move(item));
    }
    const json body = {
        {"model", model}, {"messages", std::move(list)}, {"stream", true}, {"keep_alive", "30m"}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome chat(const std::string& chat_url, const std::string& model, const std::vector<ChatMessage>& messages,
             const MessageSink& on_token, const StallLimits& limits, const CancelToken& cancel) {
    HttpRequest request;
    request.cancel = cancel;
    request.method = "POST";
    request.url = chat_url;
    request.content_type = "application/json";
    // No overall limit: a reply may take as long as it takes, as long as it makes progress.
    request.body = chat_request_body(model, messages);
    request.head_timeout = limits.head;
    request.stall_timeout = limits.stall;
    request.idle_tick = limits.tick;

    long status = 0;
    std::string error_body;  // the whole body of an answer outside 2xx
    LineBuffer lines;
    std::optional<std::string> engine_error;  // an `error` line ends the turn with its text
    ordered_json stats;                       // the figures of the engine's last line

    const auto handle_line = [&](std::string_view line) {
        StreamLine read = read_stream_line(line);
        switch (read.kind) {
            case StreamLine::Kind::fragment:
                if (!read.stats.is_null()) stats = std::move(read.stats);
                on_token(ordered_json(std::move(read.text)));
                return true;
            case StreamLine::Kind::error:
                engine_error = std::move(read.text);
                return false;
            case StreamLine::Kind::skip:
                return true;
        }
        return true;
    };
    const auto on_head = [&status](long code, std::optional<long long>) {
        status = code;
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (status < 200 || status > 299) {
            error_body.append(chunk);
            return true;
        }
        return lines.feed(chunk, handle_line);
    };

    const HttpResult result = http_stream(request, on_head, on_chunk);
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (result.failure == HttpFailure::client_unavailable || result.failure == HttpFailure::before_head) {
        return Outcome::failure(engine_transport_error(result));
    }
    if (status < 200 || status > 299) {
        // A body that could not be read whole counts as empty.
        const std::string text =
            result.failure == HttpFailure::none ? decode_utf8_lenient(error_body) : std::string();
        return Outcome::failure(
            engine_error_message(static_cast<std::uint16_t>(status), engine_error_detail(text)));
    }
    if (engine_error) return Outcome::failure(*engine_error);
    if (result.failure == HttpFailure::during_body) return Outcome::failure(engine_transport_error(result));
    // The last line may end without a line feed.
    if (!lines.rest().empty()) {
        const std::string last(lines.rest());
        if (!handle_line(last)) return Outcome::failure(*engine_error);
    }
    return Outcome::success(std::move(stats));
}

}  // namespace zumli
