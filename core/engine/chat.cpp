#include "core/engine/chat.h"

#include "core/engine/engine_stream.h"

namespace zumli {

std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              std::optional<std::uint64_t> num_ctx) {
    json list = json::array();
    for (const ChatMessage& msg : messages) {
        json item = {{"role", msg.role}, {"content", msg.content}};
        if (msg.images) item["images"] = *msg.images;
        list.push_back(std::move(item));
    }
    json body = {{"model", model}, {"messages", std::move(list)}, {"stream", true}, {"keep_alive", "30m"}};
    // The engine reads no further than its own default unless told: a long document needs the room it was
    // measured against.
    if (num_ctx) body["options"] = {{"num_ctx", *num_ctx}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome chat(const std::string& chat_url, const std::string& model, const std::vector<ChatMessage>& messages,
             const MessageSink& on_token, const StallLimits& limits, const CancelToken& cancel,
             std::optional<std::uint64_t> num_ctx) {
    // No overall limit: a reply may take as long as it takes, as long as it makes progress.
    const HttpRequest request =
        engine_stream_request(chat_url, chat_request_body(model, messages, num_ctx), limits, cancel);
    ordered_json stats;  // the figures of the engine's last line
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true), stream_line_shape(),
                              [&](ordered_json& value, std::string_view) {
                                  StreamLine read = read_stream_value(value);
                                  if (read.kind == StreamLine::Kind::fragment) {
                                      if (!read.stats.is_null()) stats = std::move(read.stats);
                                      on_token(ordered_json(std::move(read.text)));
                                  }
                                  return true;
                              });
    const EngineStreamEnd end = read_engine_stream(request, reader);
    if (auto failure = engine_stream_failure(end)) return std::move(*failure);
    return Outcome::success(std::move(stats));
}

}  // namespace zumli
