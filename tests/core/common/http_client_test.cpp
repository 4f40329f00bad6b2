// The HTTP client's limits on time without progress and on body size, over loopback against the fake engine.
#include "core/common/http_client.h"

#include <gtest/gtest.h>

#include "tests/fake_engine/fake_engine.h"

namespace zumli {
namespace {

using namespace std::chrono_literals;
using test::FakeEngine;

// Builds a streaming POST to the fake engine's /api/chat; the tests then change only its time and
// size limits.
HttpRequest chat_request(const FakeEngine& engine) {
    HttpRequest request;
    request.method = "POST";
    request.url = engine.base_url() + "/api/chat";
    request.content_type = "application/json";
    request.body = R"({"model":"m","messages":[{"role":"user","content":"x"}],"stream":true})";
    return request;
}

struct Streamed {
    HttpResult result;
    std::string body;
};

// Appends every chunk passed to the body callback, and the callback always returns true, so only
// the client's own limits can end the transfer early.
Streamed stream(const HttpRequest& request) {
    Streamed out;
    out.result = http_stream(request, HeadHandler{}, [&out](std::string_view chunk) {
        out.body.append(chunk);
        return true;
    });
    return out;
}

// Each case scripts one fake engine response, then checks which phase the failure is put in,
// whether stalled is set, and how much of the body arrived before the end.
TEST(HttpClient, AStallBeforeTheHeadOrBetweenReadsEndsTheTransfer) {
    struct Case {
        const char* name;
        json response;
        std::chrono::milliseconds head_timeout, stall_timeout;
        HttpFailure failure;
        bool stalled;
        std::string body;
    };
    const json two_lines = json::array({"un", "deux"});
    // In the slow-but-steady case the 150 ms gaps stay under a 2000 ms limit, so a limit timed
    // between reads lets all six lines through. In the no-limits case 0 ms for both limits lets
    // 1200 ms gaps finish, so zero means no limit.
    const Case cases[] = {
        {"no answer at all", {{"hang", true}}, 300ms, 60s, HttpFailure::before_head, true, ""},
        {"a head that comes late", {{"delay_ms", 5000}}, 300ms, 60s, HttpFailure::before_head, true, ""},
        // The head limit no longer applies once the status line is in: the stall limit does.
        {"silence after the first line",
         {{"lines", two_lines}, {"chunk_delay_ms", 5000}},
         60s,
         300ms,
         HttpFailure::during_body,
         true,
         "un\n"},
        {"slow but steady",
         {{"lines", json::array({"1", "2", "3", "4", "5", "6"})}, {"chunk_delay_ms", 150}},
         60s,
         2000ms,
         HttpFailure::none,
         false,
         "1\n2\n3\n4\n5\n6\n"},
        {"no limits",
         {{"lines", two_lines}, {"chunk_delay_ms", 1200}},
         0ms,
         0ms,
         HttpFailure::none,
         false,
         "un\ndeux\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that it serves exactly the one scripted chat response.
        FakeEngine engine(json{{"chat", json::array({c.response})}});
        HttpRequest request = chat_request(engine);
        request.head_timeout = c.head_timeout;
        request.stall_timeout = c.stall_timeout;
        const Streamed out = stream(request);
        EXPECT_EQ(out.result.failure, c.failure);
        EXPECT_EQ(out.result.stalled, c.stalled);
        EXPECT_EQ(out.body, c.body);
    }
}

// A 10,000-byte body is sent in 1,000-byte chunks. A limit one byte under the size aborts the
// transfer with too_large set and keeps at most the limit; a limit equal to the size accepts the
// whole body.
TEST(HttpClient, AFetchedBodyPastItsLimitEndsTheTransfer) {
    FakeEngine engine(
        json{{"chat", json::array({{{"body", std::string(10'000, 'x')}, {"chunks", json::array({1000})}}})}});
    HttpRequest request = chat_request(engine);
    request.max_body_bytes = 9'999;
    const HttpResult refused = http_fetch(request);
    EXPECT_TRUE(refused.too_large);
    EXPECT_EQ(refused.failure, HttpFailure::aborted);
    EXPECT_LE(refused.body.size(), 9'999U);

    request.max_body_bytes = 10'000;
    const HttpResult accepted = http_fetch(request);
    EXPECT_FALSE(accepted.too_large);
    EXPECT_EQ(accepted.failure, HttpFailure::none);
    EXPECT_EQ(accepted.body, std::string(10'000, 'x'));
}

}  // namespace
}  // namespace zumli
