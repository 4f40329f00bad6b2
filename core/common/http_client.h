// A small HTTP client over libcurl, built for one call and dropped after it (the core shares no client).
// Streaming requests hand each received chunk to the caller as it arrives; whole-body requests collect it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/stall_limits.h"

namespace zumli {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;                            // sent when non-empty or when the method is POST
    std::string content_type;                    // e.g. "application/json"; empty: no Content-Type header
    std::chrono::milliseconds total_timeout{0};  // 0: no overall limit
    bool follow_redirects = false;
    // Sent as `Authorization: Bearer <token>` when not empty; the client never repeats it to another host
    // (redirects are not followed with it either way). Printable ASCII only: the caller checks it.
    std::string bearer_token;
    // Limits on time without progress (0: none). `head_timeout` runs from the start until the response's
    // status line arrives (connecting and a slow first answer included); `stall_timeout` then bounds the
    // wait between any two reads. Past either one the transfer ends with `HttpResult::stalled` set.
    std::chrono::milliseconds head_timeout{0};
    std::chrono::milliseconds stall_timeout{0};
    std::chrono::milliseconds idle_tick = kIdleTick;  // how often a wait without progress checks them
    // http_fetch only: a body growing past this many bytes ends the transfer with `too_large` set. 0: none.
    std::size_t max_body_bytes = 0;
    // Cancelling it ends the transfer at once, whatever it is waiting for; the result is then `cancelled`.
    CancelToken cancel;
};

enum class HttpFailure {
    none,
    client_unavailable,  // the client could not be created
    before_head,         // no response head: refused, unreachable, timed out while waiting
    during_body,         // the head arrived, reading the body failed
    aborted,             // the caller's chunk handler asked to stop
    cancelled,           // the request's cancel token was cancelled
};

struct HttpResult {
    HttpFailure failure = HttpFailure::none;
    std::string error_text;  // the client's own description of the failure
    long status = 0;         // the final response's status, when a head arrived
    std::string body;        // whole-body requests only
    bool stalled = false;    // ended by one of HttpRequest's time limits
    bool too_large = false;  // ended by HttpRequest::max_body_bytes (failure: aborted)
};

// Called with every chunk of the final response body; return false to stop reading.
using ChunkHandler = std::function<bool(std::string_view chunk)>;
// Called once when the final response head has arrived, before any chunk; return false to stop.
using HeadHandler = std::function<bool(long status, std::optional<long long> content_length)>;

HttpResult http_stream(const HttpRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

// Reads the whole body into `HttpResult::body`.
HttpResult http_fetch(const HttpRequest& request);

}  // namespace zumli
