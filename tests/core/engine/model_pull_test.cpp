/*
 * Tests the model download from start to finish. Each case scripts the fake engine's /api/pull
 * answer, runs pull_model through the command table or pull_model_from directly, and checks the
 * outcome, the progress messages relayed and the one request sent. Parsed lines are relayed in
 * order and re-serialised with sorted keys. Empty and unreadable lines are dropped. A string
 * "error" line ends the pull with its words. A refused status yields a fixed prefix followed by
 * the body. Lost connections and silent engines map to the engine's fixed unreachable, interrupted
 * and stalled texts.
 */
#include "core/engine/model_pull.h"

#include <gtest/gtest.h>

#include "core/engine/engine_errors.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/download_server.h"

namespace zumli {
namespace {

// One scripted pull and what it must give: the messages in relay order, and an empty error when
// the pull must succeed.
struct PullCase {
    std::string name;
    json pull;  // the fake engine's scripted pull response
    std::vector<std::string> messages;
    std::optional<std::string> error;  // nothing: success
};

// Objects, a raw line with unsorted nested keys, an empty line and non-JSON text. The empty and
// non-JSON lines produce no message, and the raw line comes back with its keys sorted.
const json kMixedLines = json::array({
    json{{"status", "pulling manifest"}},
    json{{"total", 10}, {"status", "pulling 0123456789ab"}, {"completed", 5}},
    "{\"z\":1,\"a\":{\"y\":2,\"b\":3}}",
    "",
    "pas du JSON",
    json{{"status", "success"}},
});
const std::vector<std::string> kMixedMessages = {
    R"({"status":"pulling manifest"})",
    R"({"completed":5,"status":"pulling 0123456789ab","total":10})",
    R"({"a":{"b":3,"y":2},"z":1})",
    R"({"status":"success"})",
};

TEST(ModelPull, RelaysEveryParsedLineInOrder) {
    // Reused by every case; each iteration points engine_host at a fresh engine's port.
    CoreConfig config;
    const PullCase cases[] = {
        {"whole lines", {{"lines", kMixedLines}}, kMixedMessages, std::nullopt},
        {"one byte at a time", {{"lines", kMixedLines}, {"chunks", {1}}}, kMixedMessages, std::nullopt},
        {"all in one piece",
         {{"lines", kMixedLines}, {"transfer", "length"}, {"chunks", {100000}}},
         kMixedMessages,
         std::nullopt},
        {"last line without a line feed",
         {{"lines", {{{"status", "a"}}, {{"status", "success"}}}}, {"last_newline", false}},
         {R"({"status":"a"})"},
         std::nullopt},
        {"error line ends the call",
         {{"lines",
           {{{"status", "a"}}, {{"error", "pull model manifest: file does not exist"}}, {{"status", "b"}}}}},
         {R"({"status":"a"})"},
         "pull model manifest: file does not exist"},
        {"error that is not a string is progress",
         {{"lines", {{{"error", nullptr}}, {{"error", 3}, {"status", "x"}}}}},
         {R"({"error":null})", R"({"error":3,"status":"x"})"},
         std::nullopt},
        {"values that are not objects are relayed",
         {{"lines", {"[1,2]", "\"texte\"", "42"}}},
         {"[1,2]", "\"texte\"", "42"},
         std::nullopt},
        {"refused tag",
         {{"status", 404}, {"body", R"({"error":"model 'nope' not found"})"}},
         {},
         R"(Téléchargement refusé : {"error":"model 'nope' not found"})"},
        {"refused with plain text", {{"status", 500}, {"body", "boom"}}, {}, "Téléchargement refusé : boom"},
    };
    for (const auto& c : cases) {
        test::FakeEngine engine(json{{"pull", {c.pull}}});
        config.engine_host = engine.host_port();
        const auto result = test::invoke(
            config, "pull_model", {{"model", "qwen3:4b-instruct"}, {"onProgress", test::kChannelValue}});
        // ok must be the opposite of whether an error is expected. On success the command's value
        // is JSON null.
        EXPECT_EQ(result.ok, !c.error.has_value()) << c.name << ": " << result.error;
        if (c.error) {
            EXPECT_EQ(result.error, *c.error) << c.name;
        } else {
            EXPECT_EQ(result.value, "null") << c.name;
        }
        EXPECT_EQ(result.messages, c.messages) << c.name;

        // Exactly one POST per case, even when an error line or a refused status ends the pull.
        // The body names the model and asks for streaming.
        ASSERT_EQ(engine.requests().size(), 1U) << c.name;
        const auto request = engine.requests().front();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/pull");
        EXPECT_EQ(request.body, R"({"model":"qwen3:4b-instruct","stream":true})");
    }
}

TEST(ModelPull, EngineShapedProgressReachesThePage) {
    CoreConfig config;
    // A shaped pull of 3000 bytes in 3 steps, which gives the eight messages counted below.
    test::FakeEngine engine(json{{"pull", {{{"total", 3000}, {"steps", 3}}}}});
    config.engine_host = engine.host_port();
    const auto result =
        test::invoke(config, "pull_model", {{"model", "llava"}, {"onProgress", test::kChannelValue}});
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.messages.size(), 8U);  // manifest, 4 progress lines, verifying, writing, success
    EXPECT_EQ(result.messages.front(), R"({"status":"pulling manifest"})");
    EXPECT_EQ(result.messages.back(), R"({"status":"success"})");
    // Index 4 is the last of the four progress lines after the manifest at 0, and it must reach
    // the total.
    const json last_progress = json::parse(result.messages[4]);
    EXPECT_EQ(last_progress["completed"], 3000);
    EXPECT_EQ(last_progress["total"], 3000);
    // The engine now lists the pulled model.
    const auto status = test::invoke(config, "setup_status", {{"model", "llava"}});
    EXPECT_NE(status.value.find(R"("model_ready":true)"), std::string::npos) << status.value;
}

TEST(ModelPull, DeepLinesAreSkippedAndAStalledEngineEndsThePull) {
    using namespace std::chrono_literals;
    // A line of 100,000 brackets once ended the program; now it is skipped like any unreadable line.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    test::FakeEngine engine(json{
        {"pull", {{{"lines", json::array({json{{"status", "a"}}, deep, json{{"status", "success"}}})}}}}});
    std::vector<std::string> seen;
    const MessageSink record = [&seen](const ordered_json& message) { seen.push_back(message.dump()); };
    // Called without the command table; the deep line is dropped and the pull still succeeds.
    const Outcome pulled = pull_model_from(engine.base_url(), "m", record);
    EXPECT_TRUE(pulled.ok()) << pulled.error();
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"status":"a"})", R"({"status":"success"})"}));

    // Two ways to go silent: no answer at all, and one line followed by a ten-minute delay. With
    // 400 ms limits both end with the stall text, not the interrupted one.
    for (const json& response :
         {json{{"hang", true}},
          json{{"lines", json::array({json{{"status", "a"}}, "x"})}, {"chunk_delay_ms", 600000}}}) {
        engine.set_scenario({{"pull", json::array({response})}});
        EXPECT_EQ(pull_model_from(engine.base_url(), "m", record, {400ms, 400ms}).error(),
                  kEngineStalledText);
    }
}

TEST(ModelPull, TransportFailures) {
    CoreConfig config;
    {
        std::string closed_port;
        {
            // The server is destroyed at the end of this inner scope, leaving a port where the
            // test expects no listener, so the pull fails before any answer.
            test::DownloadServer server;
            closed_port = server.base_url().substr(std::string("http://").size());
        }
        config.engine_host = closed_port;
        const auto result =
            test::invoke(config, "pull_model", {{"model", "m"}, {"onProgress", test::kChannelValue}});
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error, kEngineUnreachableText);
    }
    {
        // The stream breaks off after the first line: that line was relayed, the reply was cut.
        test::FakeEngine engine(
            json{{"pull", {{{"lines", {{{"status", "a"}}, {{"status", "b"}}}}, {"drop_after_bytes", 20}}}}});
        config.engine_host = engine.host_port();
        const auto result =
            test::invoke(config, "pull_model", {{"model", "m"}, {"onProgress", test::kChannelValue}});
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error, kEngineInterruptedText);
        EXPECT_EQ(result.messages, std::vector<std::string>{R"({"status":"a"})"});
    }
    {
        // With onProgress missing the call is refused before any request, and the error names the
        // missing argument.
        const auto result = test::invoke(config, "pull_model", {{"model", "m"}});
        ASSERT_FALSE(result.ok);
        EXPECT_NE(result.error.find("onProgress"), std::string::npos) << result.error;
    }
}

}  // namespace
}  // namespace zumli
