/*
 * Implements the stream reading declared in the header. A framing cuts bytes into records,
 * EngineStreamReader parses each record and either stops on an engine error or hands the value on,
 * and read_engine_stream drives an HTTP stream into the reader, then classifies how it ended.
 * NdjsonFraming delegates to its LineBuffer and only adds the optional last line. SseFraming
 * gathers one event's data lines, emits them at the blank line, and ignores everything once [DONE]
 * is seen. Bytes of an answer outside 2xx never reach a framing; they are collected, bounded, as
 * an error body.
 */
#include "core/engine/engine_stream.h"

#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"

namespace zumli {
namespace {

// Any 2xx counts as success. status stays 0 until a head arrives, and 0 is not a success.
bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

bool NdjsonFraming::feed(std::string_view chunk, const OnRecord& on_record) {
    return lines_.feed(chunk, on_record);
}

bool NdjsonFraming::finish(const OnRecord& on_record) {
    // Without keep_last_line, a trailing line that lacks its line feed is dropped; an empty rest
    // gives no record either way.
    if (!keep_last_line_ || lines_.rest().empty()) return true;
    const std::string last(lines_.rest());
    return on_record(last);
}

bool SseFraming::feed(std::string_view chunk, const OnRecord& on_record) {
    // Once [DONE] was seen, further bytes are ignored and reported as accepted.
    if (done_) return true;
    return lines_.feed(chunk, [&](std::string_view line) { return read_line(line, on_record); });
}

bool SseFraming::finish(const OnRecord& on_record) {
    if (done_) return true;
    // A last event cut short of its blank line still counts when its data line was whole.
    if (!lines_.rest().empty()) {
        const std::string last(lines_.rest());
        if (!read_line(last, on_record)) return false;
    }
    // A stream that ends without a closing blank line still flushes its pending event, unless
    // [DONE] already came.
    return done_ || end_event(on_record);
}

bool SseFraming::read_line(std::string_view line, const OnRecord& on_record) {
    if (done_) return true;
    // Strips one line feed, then one carriage return, so LF and CRLF endings both work: "data:
    // x\r\n" becomes "data: x".
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return end_event(on_record);
    if (line.front() == ':') return true;  // a comment, often a keep-alive
    // A line without a colon is a field name alone, so a bare "data" line adds an empty value.
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    if (field != "data") return true;  // event, id, retry: nothing the reply needs
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Only one leading space is removed: "data:  x" keeps " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (has_data_) {
        // The joining line feed counts toward the limit. With a limit of 10, stored "12345" plus
        // "abcd" needs 5+1+4 = 10 and is kept. Once the event is oversized, later lines are read
        // but not stored, and the whole event is dropped at its end.
        if (data_.size() + 1 + value.size() > max_event_bytes_) oversized_ = true;
        if (!oversized_) data_.append("\n").append(value);
    } else {
        has_data_ = true;
        if (value.size() > max_event_bytes_)
            oversized_ = true;
        else
            data_.assign(value);
    }
    return true;
}

bool SseFraming::end_event(const OnRecord& on_record) {
    // A blank line with no data before it, such as a second blank line, emits nothing.
    if (!has_data_) return true;
    // Both flags are reset before any return, so the next event starts clean even when this one is
    // dropped or ends the stream.
    const bool oversized = oversized_;
    has_data_ = false;
    oversized_ = false;
    if (oversized) {
        data_.clear();
        return true;
    }
    // Matched on the joined data, so only an event whose whole data is exactly [DONE] ends the
    // stream; it is never passed on as a record.
    if (data_ == "[DONE]") {
        done_ = true;
        return true;
    }
    // The buffer keeps its room for the next event; the record is read before it is reused.
    const bool go_on = on_record(data_);
    data_.clear();
    return go_on;
}

EngineStreamReader::EngineStreamReader(std::unique_ptr<StreamFraming> framing, KeptShape kept,
                                       OnEngineValue on_value)
    : framing_(std::move(framing)), on_value_(std::move(on_value)), kept_(std::move(kept)) {
    // A whole top-level "error" is added so read_record still sees engine errors when the caller
    // keeps only part of each record; a shape that keeps everything needs nothing added.
    if (!kept_->whole) kept_->members.push_back(kept_whole("error"));
}

bool EngineStreamReader::feed(std::string_view chunk) {
    return framing_->feed(chunk, [this](std::string_view record) { return read_record(record); });
}

bool EngineStreamReader::finish() {
    return framing_->finish([this](std::string_view record) { return read_record(record); });
}

bool EngineStreamReader::read_record(std::string_view record) {
    // Without a kept shape the whole record is parsed, under the same size and depth limits.
    auto parsed = kept_ ? parse_kept_json(record, kEngineJsonLimits, *kept_)
                        : parse_ordered_json_bounded(record, kEngineJsonLimits);
    if (!parsed.ok()) return true;  // empty, cut, too deep or too large: skipped
    if (parsed.value.is_object()) {
        // Only a string error ends the stream; an "error" of any other type reaches the caller
        // like any other value.
        if (const auto error = parsed.value.find("error");
            error != parsed.value.end() && error->is_string()) {
            engine_error_ = error->get<std::string>();
            return false;
        }
    }
    if (on_value_(parsed.value, record)) return true;
    // stopped_ tells a caller's stop apart from an engine error; both return false to the framing.
    stopped_ = true;
    return false;
}

HttpRequest engine_stream_request(std::string url, std::string body, const StallLimits& limits,
                                  const CancelToken& cancel) {
    HttpRequest request;
    request.cancel = cancel;
    request.method = "POST";
    request.url = std::move(url);
    request.content_type = "application/json";
    request.body = std::move(body);
    request.head_timeout = limits.head;
    request.stall_timeout = limits.stall;
    request.idle_tick = limits.tick;
    return request;
}

EngineStreamEnd read_engine_stream(const HttpRequest& request, EngineStreamReader& reader) {
    long status = 0;
    std::string error_body;  // the first kEngineErrorBodyMaxBytes of an answer outside 2xx
    const auto on_head = [&status](long code, std::optional<long long>) {
        status = code;
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (!is_success(status)) {
            // room cannot underflow: appends never exceed the limit, so error_body's size stays at
            // most kEngineErrorBodyMaxBytes, and once it is full, substr(0, 0) appends nothing.
            const std::size_t room = kEngineErrorBodyMaxBytes - error_body.size();
            error_body.append(chunk.substr(0, room));
            return true;  // the rest is read and dropped, so that the body counts as read whole
        }
        // The reader's false goes back to http_stream once an engine error or a caller stop
        // occurs.
        return reader.feed(chunk);
    };

    const HttpResult result = http_stream(request, on_head, on_chunk);
    EngineStreamEnd end;
    end.status = static_cast<std::uint16_t>(status);
    const auto ending = [&end](EngineStreamEnd::Kind kind, std::string text = {}) {
        end.kind = kind;
        end.text = std::move(text);
        return std::move(end);
    };
    // The order decides the reported cause: cancel, then failures before the head, then a refusing
    // status, then what the reader saw, then a body cut short, and the unfinished last record only
    // when all of these passed. For example, an error record followed by a dropped connection
    // reports the engine's words, not the transfer failure.
    if (result.failure == HttpFailure::cancelled) return ending(EngineStreamEnd::Kind::cancelled);
    if (result.failure == HttpFailure::client_unavailable || result.failure == HttpFailure::before_head) {
        return ending(EngineStreamEnd::Kind::transport, engine_transport_error(result));
    }
    if (!is_success(status)) {
        // A body that could not be read whole counts as empty.
        return ending(EngineStreamEnd::Kind::refused,
                      result.failure == HttpFailure::none ? decode_utf8_lenient(error_body) : std::string());
    }
    if (reader.engine_error()) return ending(EngineStreamEnd::Kind::engine_error, *reader.engine_error());
    if (reader.stopped()) return ending(EngineStreamEnd::Kind::stopped);
    if (result.failure == HttpFailure::during_body) {
        return ending(EngineStreamEnd::Kind::transport, engine_transport_error(result));
    }
    // finish can itself meet an engine error or a caller stop in the last record, so both are
    // checked again.
    if (!reader.finish()) {
        if (reader.engine_error()) return ending(EngineStreamEnd::Kind::engine_error, *reader.engine_error());
        return ending(EngineStreamEnd::Kind::stopped);
    }
    return ending(EngineStreamEnd::Kind::completed);
}

std::optional<Outcome> engine_stream_failure(const EngineStreamEnd& end) {
    switch (end.kind) {
        case EngineStreamEnd::Kind::cancelled:
            return Outcome::cancelled();
        case EngineStreamEnd::Kind::transport:
        case EngineStreamEnd::Kind::engine_error:
            return Outcome::failure(end.text);
        case EngineStreamEnd::Kind::refused:
            return Outcome::failure(engine_error_message(end.status, engine_error_detail(end.text)));
        // Neither gives a failure; the caller handles these ends itself.
        case EngineStreamEnd::Kind::completed:
        case EngineStreamEnd::Kind::stopped:
            return std::nullopt;
    }
    // Reached only for a value outside the listed kinds.
    return std::nullopt;
}

}  // namespace zumli
