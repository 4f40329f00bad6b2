/*
 * Runs one HTTP request with libcurl and hands the caller the response head once and the body in
 * chunks. http_stream configures an easy handle whose header, write and progress callbacks share a
 * per-request Transfer record. It then drives the transfer through a Driver built on a multi
 * handle, so that a cancel can wake the wait. The callbacks find the final head, report it through
 * report_head, pass body chunks on, and make curl abort when the caller, the token or a timeout
 * says stop. http_fetch uses http_stream to collect a whole body under a size cap.
 */
#include "core/common/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace zumli {
namespace {

// Shared by the start-up initializer and by every http_stream call, so curl_global_init runs
// exactly once, whichever comes first.
std::once_flag global_init_once;

void ensure_global_init() {
    std::call_once(global_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl and its TLS library set themselves up once per process; doing it at start-up, on the main thread,
// keeps that state off the short-lived command threads (whose exit could otherwise race the process's end).
const bool initialized_at_startup = (ensure_global_init(), true);

// Per-request state that libcurl's callbacks reach through their user pointer; it lives on
// http_stream's stack for the whole transfer.
struct Transfer {
    CURL* handle = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    bool head_seen = false;
    // Set when a caller handler returned false, so the resulting curl error is reported as
    // HttpFailure::aborted rather than as a network failure.
    bool stopped_by_caller = false;
    const CancelToken* cancel = nullptr;
    bool follows_redirects = false;
    bool location_in_head = false;  // the response being read carries a Location header
    long status = 0;
    // Progress watch (HttpRequest::head_timeout / stall_timeout).
    std::chrono::milliseconds head_timeout{0};
    std::chrono::milliseconds stall_timeout{0};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    // Switches the progress watch from head_timeout to stall_timeout once any header line has
    // arrived.
    bool status_line_seen = false;
    bool stalled = false;
};

void note_progress(Transfer& transfer) {
    transfer.last_progress = std::chrono::steady_clock::now();
}

// Called by libcurl at least about once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Example: with stall_timeout at 30 s and the last chunk at t = 0, a tick at t = 31 s sets
    // stalled and returns 1, which makes curl abort. A limit of 0 or less turns the watch off.
    const auto limit = transfer.status_line_seen ? transfer.stall_timeout : transfer.head_timeout;
    if (limit.count() <= 0) return 0;
    if (std::chrono::steady_clock::now() - transfer.last_progress <= limit) return 0;
    transfer.stalled = true;
    return 1;
}

bool report_head(Transfer& transfer) {
    // Both the header and the write callback may call this, but the caller's head handler sees the
    // head at most once.
    if (transfer.head_seen) return true;
    transfer.head_seen = true;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    std::optional<long long> length;
    curl_off_t announced = -1;
    // curl reports -1 when the response announces no length, and that leaves the optional empty.
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced >= 0) {
        length = static_cast<long long>(announced);
    }
    // An empty head handler is skipped. A false answer marks the stop, and the callers then return
    // 0 to abort.
    if (transfer.on_head != nullptr && *transfer.on_head && !(*transfer.on_head)(transfer.status, length)) {
        transfer.stopped_by_caller = true;
        return false;
    }
    return true;
}

// The final head is complete when the blank line arrives for a status that is not 1xx (and, when redirects
// are followed, not a redirect curl will follow).
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // Any header line counts as progress and ends the head_timeout phase.
    transfer.status_line_seen = true;
    note_progress(transfer);
    // CURLINFO_REDIRECT_URL stays empty while curl follows redirects itself, so the Location header is
    // watched here: a 3xx head carrying one is followed by curl and is not the final head.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") transfer.location_in_head = false;
    if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) transfer.location_in_head = true;
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        const bool informational = status >= 100 && status < 200;
        const bool followed_redirect =
            transfer.follows_redirects && transfer.location_in_head && status >= 300 && status < 400;
        // Example: while redirects are followed, a 301 carrying Location is skipped and curl moves
        // on to the next response. A 200, or a 301 when redirects are not followed, is reported as
        // the final head.
        if (!informational && !followed_redirect) {
            // Returning fewer bytes than given makes curl stop the transfer with a write error.
            if (!report_head(transfer)) return 0;
        }
    }
    return length;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    note_progress(transfer);
    // A cancel seen here stops the transfer between Driver's own checks.
    if (transfer.cancel->cancelled()) return 0;
    // Makes sure the head reaches the caller before any body does.
    if (!report_head(transfer)) return 0;
    if (transfer.on_chunk != nullptr && *transfer.on_chunk &&
        !(*transfer.on_chunk)(std::string_view(data, length))) {
        transfer.stopped_by_caller = true;
        return 0;
    }
    return length;
}

// The transfer is driven through a multi handle so that a cancel from another thread can wake its wait
// (curl_multi_wakeup) instead of being noticed at the next progress tick, up to `idle_tick` later.
class Driver {
  public:
    // If the multi handle cannot be made or cannot take the easy handle, multi_ stays null and
    // valid() reports false; http_stream then gives up.
    explicit Driver(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
        if (multi_ != nullptr && curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
    }
    ~Driver() {
        if (multi_ == nullptr) return;
        // The easy handle is only detached here; http_stream still owns it and frees it.
        curl_multi_remove_handle(multi_, easy_);
        curl_multi_cleanup(multi_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool valid() const { return multi_ != nullptr; }

    // Runs the transfer to its end, or until `cancel` is cancelled (then returns nothing).
    std::optional<CURLcode> run(const CancelToken& cancel, std::chrono::milliseconds tick) {
        // Registered before the loop, so a cancel at any moment interrupts curl_multi_poll. It is
        // unregistered when run returns, before the Driver destroys the multi handle it uses.
        const CancelCallback wake = cancel.on_cancel([multi = multi_] { curl_multi_wakeup(multi); });
        for (;;) {
            if (cancel.cancelled()) return std::nullopt;
            int running = 0;
            // A multi-level error has no matching transfer code, so it is reported as
            // CURLE_FAILED_INIT.
            if (const CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
                return CURLE_FAILED_INIT;
            }
            if (running == 0) break;
            if (cancel.cancelled()) return std::nullopt;
            // The tick is clamped to between 1 ms and one hour, so a tick of 0 waits 1 ms instead
            // of spinning.
            const auto wait_ms =
                static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(tick.count(), 1, 3'600'000));
            if (curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
        }
        int left = 0;
        // Once nothing is running, the easy handle's completion message carries its result code;
        // finding no such message gives CURLE_FAILED_INIT.
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return message->data.result;
        }
        return CURLE_FAILED_INIT;
    }

  private:
    CURL* easy_;
    CURLM* multi_;
};

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpResult http_stream(const HttpRequest& request, const HeadHandler& on_head, const ChunkHandler& on_chunk) {
    ensure_global_init();
    HttpResult result;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.failure = HttpFailure::client_unavailable;
        result.error_text = "impossible de créer le client HTTP";
        return result;
    }
    CURL* curl = handle.get();
    // libcurl writes its detailed message here, so the buffer must outlive the transfer; the
    // transfer ends inside this function.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.handle = curl;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.follows_redirects = request.follow_redirects;
    transfer.head_timeout = request.head_timeout;
    transfer.stall_timeout = request.stall_timeout;
    transfer.cancel = &request.cancel;

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    // curl_slist_append returns the list's new head. Ownership goes back into headers, which frees
    // the list after the transfer.
    auto add_header = [&headers](const std::string& header) {
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    if (!request.content_type.empty()) add_header("Content-Type: " + request.content_type);
    add_header("Expect:");  // no 100-continue round trip for larger bodies

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals for its timeouts, as multi-threaded use requires.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // An empty string lets curl offer every encoding it supports and decode the body before
    // on_write sees it.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Any non-empty body is sent as request data, and a method other than GET or POST then
    // replaces the verb below (for example PUT with a body).
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Zero leaves the transfer without an overall limit; when one is set and runs out, that counts
    // as a stall below.
    if (request.total_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    }
    if (!request.bearer_token.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, request.bearer_token.c_str());
    }
    if (request.follow_redirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The progress callback is installed only when a watch is asked for.
    if (request.head_timeout.count() > 0 || request.stall_timeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    Driver driver(curl);
    if (!driver.valid()) {
        result.failure = HttpFailure::client_unavailable;
        result.error_text = "impossible de créer le client HTTP";
        return result;
    }
    const std::optional<CURLcode> finished = driver.run(request.cancel, request.idle_tick);
    // A cancel outweighs every other outcome, even a transfer that finished just as the token was
    // cancelled. The status is whatever head was seen, or 0 if none was.
    if (!finished || request.cancel.cancelled()) {
        result.status = transfer.status;
        result.failure = HttpFailure::cancelled;
        return result;
    }
    const CURLcode code = *finished;
    if (code == CURLE_OK) {
        // A body-less answer never reaches the write callback.
        report_head(transfer);
        // Only the head handler can refuse at this point, so a body-less answer it rejects is
        // reported as aborted.
        if (transfer.stopped_by_caller) {
            result.failure = HttpFailure::aborted;
        }
        result.status = transfer.status;
        return result;
    }
    result.status = transfer.status;
    // An abort by the progress watch and curl's own total timeout are both reported as a stall.
    result.stalled = transfer.stalled || code == CURLE_OPERATION_TIMEDOUT;
    if (transfer.stopped_by_caller) {
        result.failure = HttpFailure::aborted;
        return result;
    }
    // head_seen tells a failure before the caller received any head from one in the middle of the
    // body.
    result.failure = transfer.head_seen ? HttpFailure::during_body : HttpFailure::before_head;
    // The buffer's message is the more specific one; curl's generic text for the code is the
    // fallback.
    result.error_text =
        error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return result;
}

HttpResult http_fetch(const HttpRequest& request) {
    std::string body;
    bool too_large = false;
    HttpResult result = http_stream(request, HeadHandler{}, [&](std::string_view chunk) {
        // Written as a subtraction, so the sum cannot overflow; body.size() never exceeds the cap.
        // Example: with a cap of 100 and 90 bytes held, a 20-byte chunk fails 20 > 10, which sets
        // too_large and stops the transfer. A cap of 0 means no limit.
        if (request.max_body_bytes > 0 && chunk.size() > request.max_body_bytes - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    });
    result.too_large = too_large;
    // The body keeps whatever arrived before a stop, so a too-large or failed answer carries its
    // partial body.
    result.body = std::move(body);
    return result;
}

}  // namespace zumli
