// The streamed chat answer cut into lines: a buffer that splits bytes at line feeds only (so a UTF-8
// character split between two chunks is joined again before its line is read), and the reading of one line.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/bounded_json.h"
#include "core/common/kept_json.h"

namespace zumli {

// Holds only the unfinished tail of the stream, at most `max_line_bytes` of it: a longer line is dropped as
// it arrives and never handed over.
class LineBuffer {
  public:
    explicit LineBuffer(std::size_t max_line_bytes = kEngineJsonMaxBytes) : max_line_bytes_(max_line_bytes) {}

    // Hands every line completed by `chunk` (line feed included) to `on_line`, in order. Stops and returns
    // false as soon as `on_line` returns false.
    template <typename OnLine>
    bool feed(std::string_view chunk, OnLine&& on_line) {
        const char* feed_at = find_feed(chunk);
        if (!pending_.empty() || skipping_) {
            if (feed_at == nullptr) {
                keep(chunk);
                return true;
            }
            const auto length = static_cast<std::size_t>(feed_at - chunk.data()) + 1;
            bool go_on = true;
            if (!skipping_ && length <= max_line_bytes_ - pending_.size()) {
                pending_.append(chunk.substr(0, length));
                go_on = on_line(std::string_view(pending_));
            }
            pending_.clear();
            skipping_ = false;
            chunk.remove_prefix(length);
            if (!go_on) return false;
            feed_at = find_feed(chunk);
        }
        // Lines wholly inside the chunk are handed over without copying.
        while (feed_at != nullptr) {
            const auto length = static_cast<std::size_t>(feed_at - chunk.data()) + 1;
            if (length <= max_line_bytes_ && !on_line(chunk.substr(0, length))) return false;
            chunk.remove_prefix(length);
            feed_at = find_feed(chunk);
        }
        keep(chunk);
        return true;
    }

    // The bytes after the last line feed (the last line when the stream ends without one).
    std::string_view rest() const { return pending_; }

  private:
    static const char* find_feed(std::string_view bytes) {
        return bytes.empty() ? nullptr
                             : static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    }

    void keep(std::string_view bytes) {
        if (skipping_) return;
        if (bytes.size() > max_line_bytes_ - pending_.size()) {
            std::string().swap(pending_);
            skipping_ = true;
            return;
        }
        pending_.append(bytes);
    }

    std::size_t max_line_bytes_;
    std::string pending_;
    bool skipping_ = false;  // inside a line longer than the limit, until its line feed
};

struct StreamLine {
    enum class Kind { skip, fragment, error };
    Kind kind = Kind::skip;
    std::string text;  // the fragment, or the engine's error text unchanged
    // On the engine's last line (`done` true): its figures that are non-negative numbers, among
    // load_duration, prompt_eval_count, prompt_eval_duration, eval_count, eval_duration and total_duration
    // (durations in nanoseconds); null on every other line.
    ordered_json stats;
};

// The parts of a line `read_stream_value` looks at.
KeptShape stream_line_shape();

// One line of the stream: an object with a string `error` is an error; else a string `message.content` is a
// fragment (even empty), with the reply's figures on the last line; everything else, unparsable, too deep
// or too large lines included, is skipped.
StreamLine read_stream_line(std::string_view line);
// The same for a line already parsed (by the engine stream reader).
StreamLine read_stream_value(const ordered_json& value);

}  // namespace zumli
