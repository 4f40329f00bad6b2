// The streamed chat answer cut into lines: a buffer that splits bytes at line feeds only (so a UTF-8
// character split between two chunks is joined again before its line is read), and the reading of one line.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "core/common/json.h"

namespace zumli {

// Holds only the unfinished tail of the stream.
class LineBuffer {
  public:
    // Hands every line completed by `chunk` (line feed included) to `on_line`, in order. Stops and returns
    // false as soon as `on_line` returns false.
    template <typename OnLine>
    bool feed(std::string_view chunk, OnLine&& on_line) {
        const char* feed_at = find_feed(chunk);
        if (!pending_.empty()) {
            if (feed_at == nullptr) {
                pending_.append(chunk);
                return true;
            }
            const auto length = static_cast<std::size_t>(feed_at - chunk.data()) + 1;
            pending_.append(chunk.substr(0, length));
            chunk.remove_prefix(length);
            const bool go_on = on_line(std::string_view(pending_));
            pending_.clear();
            if (!go_on) return false;
            feed_at = find_feed(chunk);
        }
        // Lines wholly inside the chunk are handed over without copying.
        while (feed_at != nullptr) {
            const auto length = static_cast<std::size_t>(feed_at - chunk.data()) + 1;
            if (!on_line(chunk.substr(0, length))) return false;
            chunk.remove_prefix(length);
            feed_at = find_feed(chunk);
        }
        pending_.assign(chunk);
        return true;
    }

    // The bytes after the last line feed (the last line when the stream ends without one).
    std::string_view rest() const { return pending_; }

  private:
    static const char* find_feed(std::string_view bytes) {
        return bytes.empty() ? nullptr
                             : static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    }

    std::string pending_;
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

// One line of the stream: an object with a string `error` is an error; else a string `message.content` is a
// fragment (even empty), with the reply's figures on the last line; everything else, unparsable lines
// included, is skipped.
StreamLine read_stream_line(std::string_view line);

}  // namespace zumli
