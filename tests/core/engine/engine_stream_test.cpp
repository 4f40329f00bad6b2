// The one reader of the engine's streams: the NDJSON framing, the reading of each record, and the request's
// ends (bounded error bodies included) against the fake engine over loopback.
#include "core/engine/engine_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/chat.h"
#include "core/engine/chat_tools.h"
#include "core/engine/engine_errors.h"
#include "core/engine/model_pull.h"
#include "tests/fake_engine/fake_engine.h"

namespace zumli {
namespace {

using test::FakeEngine;

// Collects each record the reader hands over, re-serialised with dump(). It always returns true,
// so recording never stops a stream.
struct Recorded {
    std::vector<std::string> values;
    OnEngineValue handler() {
        return [this](ordered_json& value, std::string_view) {
            values.push_back(value.dump());
            return true;
        };
    }
};

TEST(EngineStream, NdjsonRecordsWhateverTheChunksWithOrWithoutTheLastLine) {
    const std::string stream = "{\"a\":1}\n\n[2]\n{\"b\":\"é\"}";
    // keep_last decides whether a final record with no line feed is delivered at finish(). Every
    // piece size from 1 to the whole stream splits the records, the blank line and the two-byte é
    // at each position, so the framing must carry partial lines across feeds.
    for (const bool keep_last : {true, false}) {
        for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
            Recorded recorded;
            EngineStreamReader reader(std::make_unique<NdjsonFraming>(keep_last), recorded.handler());
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece)));
            }
            ASSERT_TRUE(reader.finish());
            std::vector<std::string> expected{R"({"a":1})", "[2]"};
            if (keep_last) expected.emplace_back(R"({"b":"é"})");
            EXPECT_EQ(recorded.values, expected) << "piece " << piece << (keep_last ? ", last kept" : "");
        }
    }
}

TEST(EngineStream, UnreadableTooDeepAndTooLongRecordsAreSkipped) {
    Recorded recorded;
    // The second argument caps a line at 32 bytes here, so the 41-byte line of spaces and "1" is
    // dropped even though it parses.
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true, 32), recorded.handler());
    // One level deeper than kJsonMaxDepth allows, so the parser refuses it.
    const std::string deep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
    EXPECT_TRUE(
        reader.feed("pas du JSON\n{\"cut\":\n" + deep + "\n" + std::string(40, ' ') + "1\n{\"k\":2}\n"));
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(recorded.values, (std::vector<std::string>{R"({"k":2})"}));
}

TEST(EngineStream, AnErrorStringEndsTheStreamWithTheEngineWords) {
    Recorded recorded;
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true), recorded.handler());
    // An "error" that is an object or a number is an ordinary record and goes to the handler. Only
    // a string ends the stream.
    EXPECT_TRUE(reader.feed("{\"error\":{\"message\":\"objet\"}}\n{\"error\":3}\n"));
    // The string error makes feed return false, and the record after it in the same chunk is never
    // delivered. stopped() stays false because the handler did not ask to stop.
    EXPECT_FALSE(reader.feed("{\"error\":\"fin\"}\n{\"after\":1}\n"));
    EXPECT_EQ(reader.engine_error(), "fin");
    EXPECT_FALSE(reader.stopped());
    EXPECT_EQ(recorded.values,
              (std::vector<std::string>{R"({"error":{"message":"objet"}})", R"({"error":3})"}));
}

TEST(EngineStream, TheHandlerMayStop) {
    // A handler returning false stops at the first record: feed fails, stopped() is true, and no
    // engine error is recorded.
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true),
                              [](ordered_json&, std::string_view) { return false; });
    EXPECT_FALSE(reader.feed("1\n2\n"));
    EXPECT_TRUE(reader.stopped());
    EXPECT_FALSE(reader.engine_error());
}

// A status outside 2xx with a body far larger than any error: only its first 64 KiB are kept, whatever the
// body's size (before, chat and pull kept it whole).
TEST(EngineStream, AnErrorBodyIsKeptToABoundedPrefix) {
    // 16 MiB, far above the 64 KiB the reader keeps.
    const std::size_t body_size = std::size_t{16} << 20;
    std::string body(body_size, 'x');
    FakeEngine engine(
        json{{"chat", {{{"status", 500}, {"body", body}}}}, {"pull", {{{"status", 500}, {"body", body}}}}});

    Recorded recorded;
    EngineStreamReader reader(std::make_unique<NdjsonFraming>(true), recorded.handler());
    // A non-2xx answer ends as refused, with its status and only kEngineErrorBodyMaxBytes of body.
    // The body is never framed, so the handler sees no record.
    const EngineStreamEnd end = read_engine_stream(
        engine_stream_request(engine.base_url() + "/api/chat", "{}", kChatStallLimits, CancelToken()),
        reader);
    EXPECT_EQ(end.kind, EngineStreamEnd::Kind::refused);
    EXPECT_EQ(end.status, 500);
    EXPECT_EQ(end.text.size(), kEngineErrorBodyMaxBytes);
    EXPECT_EQ(kEngineErrorBodyMaxBytes, 65536u);
    EXPECT_TRUE(recorded.values.empty());

    // The chat shows its usual cut of the body.
    const Outcome chatted = chat(engine.base_url() + "/api/chat", "m", {}, [](const ordered_json&) {});
    // chat cuts the kept body again, to kErrorDetailsMaxChars plus the ellipsis after the
    // separator.
    EXPECT_EQ(chatted.error(), "Moteur IA (500 Internal Server Error)" + std::string(kErrorDetailsSeparator) +
                                   std::string(kErrorDetailsMaxChars, 'x') + "…");
    // The download shows the body after its prefix: the bounded prefix, no more.
    const Outcome pulled = pull_model_from(engine.base_url(), "m", [](const ordered_json&) {});
    // The pull shows the whole kept prefix after its own refusal prefix, with no further cut.
    EXPECT_EQ(pulled.error(), std::string(kPullRefusedPrefix) + std::string(kEngineErrorBodyMaxBytes, 'x'));
}

// max_message_bytes caps the content gathered from streamed lines. Two 1000-byte lines fit in
// 2500, but a third would make 3000, so the call fails with the over-limit text after two
// fragments.
TEST(EngineStream, TheToolChatsStreamedMessageIsBounded) {
    const json line = {{"message", {{"role", "assistant"}, {"content", std::string(1000, 'a')}}},
                       {"done", false}};
    FakeEngine engine(json{{"chat", {{{"lines", json::array({line, line, line})}}}}});
    std::size_t fragments = 0;
    ChatToolsStream stream;
    stream.on_fragment = [&fragments](const std::string&) { ++fragments; };
    stream.max_message_bytes = 2500;  // two lines fit, the third does not
    const Outcome outcome = chat_tools(engine.base_url() + "/api/chat", "m", json::array(), json::array(),
                                       std::nullopt, kChatToolsTimeLimit, kChatStallLimits, stream);
    EXPECT_EQ(outcome.error(), kJsonOverLimitText);
    EXPECT_EQ(fragments, 2u);

    stream.max_message_bytes = kToolChatMessageMaxBytes;
    engine.set_scenario(json{{"chat", {{{"lines", json::array({line, line, line})}}}}});
    const Outcome whole = chat_tools(engine.base_url() + "/api/chat", "m", json::array(), json::array(),
                                     std::nullopt, kChatToolsTimeLimit, kChatStallLimits, stream);
    ASSERT_TRUE(whole.ok()) << whole.error();
    // With the default cap all three lines join to 3000 characters of content.
    EXPECT_EQ(whole.value()["content"].get<std::string>().size(), 3000u);
}

}  // namespace
}  // namespace zumli
