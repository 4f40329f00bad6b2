// The one reader of the engine's streamed answers (plain chat, tool chat, model download). Two pieces:
//   - a framing cuts the answer's bytes into records, each one JSON text. `NdjsonFraming` is the engine's
//     own (one record per line, at most kEngineJsonMaxBytes each; a longer line is dropped as it arrives).
//     Another wire protocol (server-sent events: `data:` lines, `[DONE]`) would be one more framing beside
//     it, the rest unchanged;
//   - the reader around it: each record parsed with the size and depth limits (unreadable records skipped),
//     an object with a string `error` ends the stream with the engine's words, every other value goes to
//     the caller. `read_engine_stream` runs the request: stall limits, the status outside 2xx with a
//     bounded prefix of its body, the transfer's failures, the last line without a line feed, in that
//     order. `engine_stream_failure` turns an end into the engine's French sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/bounded_json.h"
#include "core/common/cancel_token.h"
#include "core/common/http_client.h"
#include "core/common/kept_json.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"
#include "core/engine/stream_lines.h"

namespace zumli {

// Of a body sent with a status outside 2xx, only this much is kept (the rest is read and dropped): the
// user sees at most kErrorDetailsMaxChars of it anyway.
inline constexpr std::size_t kEngineErrorBodyMaxBytes = std::size_t{64} << 10;

using OnRecord = std::function<bool(std::string_view record)>;

// How a stream's bytes become records.
class StreamFraming {
  public:
    virtual ~StreamFraming() = default;
    // Hands every record completed by `chunk` to `on_record`, in order; stops and returns false as soon as
    // `on_record` does.
    virtual bool feed(std::string_view chunk, const OnRecord& on_record) = 0;
    // The stream has ended: hands what is left unfinished, when the framing takes it as a record.
    virtual bool finish(const OnRecord& on_record) = 0;
};

// One JSON text per line. `keep_last_line`: a last line without its line feed is a record too.
class NdjsonFraming final : public StreamFraming {
  public:
    explicit NdjsonFraming(bool keep_last_line, std::size_t max_line_bytes = kEngineJsonMaxBytes)
        : lines_(max_line_bytes), keep_last_line_(keep_last_line) {}
    bool feed(std::string_view chunk, const OnRecord& on_record) override;
    bool finish(const OnRecord& on_record) override;

  private:
    LineBuffer lines_;
    bool keep_last_line_;
};

// Server-sent events, as OpenAI-compatible servers stream: each event's `data:` lines (joined by line
// feeds) are one record, sent when the blank line that ends the event arrives; comments (`:`) and other
// fields are ignored; `data: [DONE]` ends the stream, whatever follows. An event's data is bounded like a
// line: longer, it is dropped.
class SseFraming final : public StreamFraming {
  public:
    explicit SseFraming(std::size_t max_event_bytes = kEngineJsonMaxBytes)
        : lines_(max_event_bytes), max_event_bytes_(max_event_bytes) {}
    bool feed(std::string_view chunk, const OnRecord& on_record) override;
    bool finish(const OnRecord& on_record) override;
    // The server sent `[DONE]`.
    bool done() const { return done_; }

  private:
    bool read_line(std::string_view line, const OnRecord& on_record);
    bool end_event(const OnRecord& on_record);

    LineBuffer lines_;
    std::size_t max_event_bytes_;
    std::string data_;
    bool has_data_ = false;
    bool oversized_ = false;
    bool done_ = false;
};

// Receives each value of the stream (members in the engine's order) with the record it was read from;
// returns false to stop reading.
using OnEngineValue = std::function<bool(ordered_json& value, std::string_view record)>;

class EngineStreamReader {
  public:
    EngineStreamReader(std::unique_ptr<StreamFraming> framing, OnEngineValue on_value)
        : framing_(std::move(framing)), on_value_(std::move(on_value)) {}
    // Builds of each record only what `kept` keeps, and its top-level `error`: the caller reads nothing
    // else.
    EngineStreamReader(std::unique_ptr<StreamFraming> framing, KeptShape kept, OnEngineValue on_value);

    // False once the stream is to stop: the engine sent an error, or the caller said so.
    bool feed(std::string_view chunk);
    bool finish();

    // The engine's words once a record carried a string `error`.
    const std::optional<std::string>& engine_error() const { return engine_error_; }
    // The caller's handler asked to stop (not an engine error).
    bool stopped() const { return stopped_; }

  private:
    bool read_record(std::string_view record);

    std::unique_ptr<StreamFraming> framing_;
    OnEngineValue on_value_;
    std::optional<KeptShape> kept_;
    std::optional<std::string> engine_error_;
    bool stopped_ = false;
};

struct EngineStreamEnd {
    enum class Kind {
        completed,     // the whole stream was read
        cancelled,     // the caller's cancel token
        transport,     // the transfer failed; `text` is the engine's French sentence for it
        refused,       // a status outside 2xx; `text`: the body's first kEngineErrorBodyMaxBytes, read
                       // leniently as UTF-8, empty when the body could not be read whole
        engine_error,  // an `error` record; `text`: the engine's words
        stopped,       // the value handler asked to stop
    };
    Kind kind = Kind::completed;
    std::uint16_t status = 0;
    std::string text;
};

// A streaming POST of a JSON body with the stall limits.
HttpRequest engine_stream_request(std::string url, std::string body, const StallLimits& limits,
                                  const CancelToken& cancel);

EngineStreamEnd read_engine_stream(const HttpRequest& request, EngineStreamReader& reader);

// The outcome of an end that is not `completed` (nothing for `completed` and `stopped`): cancelled, the
// transfer's or the engine's words, or for a refusal "Moteur IA (<status>) …" as engine_error_message says.
std::optional<Outcome> engine_stream_failure(const EngineStreamEnd& end);

}  // namespace zumli
