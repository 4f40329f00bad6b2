// `chat_tools` against the fake engine over loopback.
#include "core/engine/chat_tools.h"

#include <gtest/gtest.h>

#include "core/common/bounded_json.h"
#include "core/engine/engine_errors.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::FakeEngine;

// Messages carrying images, tool_calls and a tool turn with tool_name; all of these reach the
// body, unlike in chat, which drops tool_calls and tool_name.
const json kMessages = json::parse(R"([
    {"role":"user","content":"Liste","images":["QQ=="]},
    {"role":"assistant","content":"","tool_calls":[{"function":{"name":"list_dir","arguments":{"path":"."}}}]},
    {"role":"tool","tool_name":"list_dir","content":"a.txt"}])");
const json kTools = json::parse(R"([{"type":"function","function":{"name":"list_dir","description":"d",
    "parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":["path"]}}}])");
// The expected serialisations: same content as kMessages and kTools with keys sorted at every
// depth, nothing added or dropped.
const std::string kSortedMessages =
    R"([{"content":"Liste","images":["QQ=="],"role":"user"},)"
    R"({"content":"","role":"assistant","tool_calls":[{"function":{"arguments":{"path":"."},"name":"list_dir"}}]},)"
    R"({"content":"a.txt","role":"tool","tool_name":"list_dir"}])";
const std::string kSortedTools =
    R"([{"function":{"description":"d","name":"list_dir","parameters":{"properties":{"path":{"type":"string"}},)"
    R"("required":["path"],"type":"object"}},"type":"function"}])";

// Fixture sending chat_tools through a command table built for one engine address.
class ChatTools : public ::testing::Test {
  protected:
    void TearDown() override { test::wait_for_threads(threads_before_); }

    void use(const FakeEngine& engine) { use_host(engine.host_port()); }
    void use_host(const std::string& host) { table_ = build_command_table(test::config_for(host)); }

    // The command streams nothing here, but start still needs channels; only the final Outcome is
    // returned.
    Outcome call(json args) {
        test::RecordingChannels channels;
        auto future = test::start(table_, "chat_tools", args, channels);
        return test::finish(future);
    }

    const std::size_t threads_before_ = test::thread_count();
    CommandTable table_;
};

TEST_F(ChatTools, SendsTheExactBodyWithTheContextLength) {
    FakeEngine engine;
    use(engine);
    const json base = {{"model", "qwen2.5-coder:7b"}, {"messages", kMessages}, {"tools", kTools}};
    // A null or missing numCtx falls back to 16384, while 0 and the largest 32-bit value
    // 4294967295 are sent exactly as given.
    const std::pair<json, std::string> cases[] = {
        {nullptr, "16384"}, {json("missing"), "16384"},        {json(8192), "8192"},
        {json(0), "0"},     {json(4294967295U), "4294967295"},
    };
    for (const auto& [num_ctx, sent] : cases) {
        json args = base;
        // "missing" marks the case where numCtx is left out of the arguments entirely.
        if (num_ctx != "missing") args["numCtx"] = num_ctx;
        // Clearing first makes requests[0] the request of this case alone.
        engine.clear_requests();
        const Outcome outcome = call(args);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const auto requests = engine.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].path, "/api/chat");
        // Whatever numCtx is, options also carries temperature 0.2 and the body asks for stream
        // false.
        EXPECT_EQ(requests[0].body, R"({"messages":)" + kSortedMessages +
                                        R"(,"model":"qwen2.5-coder:7b","options":{"num_ctx":)" + sent +
                                        R"(,"temperature":0.2},"stream":false,"tools":)" + kSortedTools +
                                        "}");
    }
    // Any JSON value passes as messages and tools.
    engine.clear_requests();
    // A string for messages and null for tools are accepted and passed through, so only their
    // presence is checked.
    ASSERT_TRUE(call({{"model", "m"}, {"messages", "x"}, {"tools", nullptr}}).ok());
    EXPECT_EQ(
        engine.requests().at(0).body,
        R"({"messages":"x","model":"m","options":{"num_ctx":16384,"temperature":0.2},"stream":false,"tools":null})");
}

TEST_F(ChatTools, BadArgumentsSendNoRequest) {
    FakeEngine engine;
    use(engine);
    // numCtx must be a non-negative whole number that fits in 32 bits: -1, 1.5 and 4294967296, one
    // past the largest value, are all refused.
    const std::pair<json, std::string> cases[] = {
        {{{"messages", kMessages}, {"tools", kTools}}, "model"},
        {{{"model", "m"}, {"tools", kTools}}, "messages"},
        {{{"model", "m"}, {"messages", kMessages}}, "tools"},
        {{{"model", "m"}, {"messages", kMessages}, {"tools", kTools}, {"numCtx", -1}}, "numCtx"},
        {{{"model", "m"}, {"messages", kMessages}, {"tools", kTools}, {"numCtx", 1.5}}, "numCtx"},
        {{{"model", "m"}, {"messages", kMessages}, {"tools", kTools}, {"numCtx", 4294967296U}}, "numCtx"},
    };
    for (const auto& [args, key] : cases) {
        const Outcome outcome = call(args);
        // The error names both the command and the offending key.
        EXPECT_NE(outcome.error().find("« chat_tools » : clé « " + key + " »"), std::string::npos)
            << outcome.error();
    }
    // A sentinel call after them: once it is answered, it must be the only request the engine has seen.
    static_cast<void>(call({{"model", "sentinel"}, {"messages", kMessages}, {"tools", kTools}}));
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].body.find(R"("model":"sentinel")"), std::string::npos) << requests[0].body;
}

TEST_F(ChatTools, ReturnsTheMessageAsTheEngineSentIt) {
    struct Case {
        const char* name;
        json response;
        bool ok;
        std::string result_or_error;
    };
    // A message whose members are not in alphabetical order and carry extra fields such as index
    // and depth, to check it is returned as sent.
    const std::string message =
        R"({"role":"assistant","content":"","tool_calls":[{"id":"call_1","function":{"index":0,"name":"list_dir",)"
        R"("arguments":{"path":".","depth":2}}}]})";
    // A body given verbatim keeps its member order; a reply without a message, not an object, or
    // with message null gives a successful null, and a message of another type is passed through
    // as it is.
    const Case cases[] = {
        {"tool calls, member order kept",
         {{"body", R"({"model":"m","message":)" + message + R"(,"done":true})"}},
         true,
         message},
        {"plain text", {{"reply", "Terminé."}}, true, R"({"content":"Terminé.","role":"assistant"})"},
        {"no message", {{"json", {{"done", true}}}}, true, "null"},
        {"not an object", {{"json", {1, 2}}}, true, "null"},
        {"message null", {{"json", {{"message", nullptr}}}}, true, "null"},
        {"message of another type", {{"json", {{"message", "texte"}}}}, true, R"("texte")"},
        {"model not installed",
         {{"status", 404}, {"error", "model 'm' not found"}},
         false,
         std::string(kModelNotInstalledText)},
        {"damaged engine",
         {{"status", 500}, {"error", "llama-server binary not found"}},
         false,
         std::string(kEngineDamagedText)},
        {"other status",
         {{"status", 500}, {"body", "boom"}},
         false,
         "Moteur IA (500 Internal Server Error)\n\nDétails :\nboom"},
    };
    FakeEngine engine;
    use(engine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.set_scenario({{"chat", {c.response}}});
        const Outcome outcome = call({{"model", "m"}, {"messages", kMessages}, {"tools", kTools}});
        ASSERT_EQ(outcome.ok(), c.ok) << outcome.error();
        // Comparing dumps makes member order significant on success; on failure the error text is
        // compared instead.
        EXPECT_EQ(c.ok ? outcome.value().dump() : outcome.error(), c.result_or_error);
    }
}

TEST_F(ChatTools, UnreadableAnswersAreReportedInFrench) {
    FakeEngine engine;
    const std::string url = engine.base_url() + "/api/chat";
    // Calls chat_tools directly so each case can set the total time limit, 60 s unless given.
    const auto run = [&](const json& response, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        engine.set_scenario({{"chat", {response}}});
        return chat_tools(url, "m", kMessages, kTools, std::nullopt, limit);
    };
    // A body that is not JSON, an empty one and one cut short inside a well-formed transfer are
    // all decode errors with the same prefix.
    for (const auto& body : {"pas du JSON", "", "{\"message\":"}) {
        const Outcome outcome = run({{"body", body}});
        EXPECT_EQ(outcome.error().rfind("error decoding response body: ", 0), 0U) << outcome.error();
    }
    const Outcome cut =
        run({{"json", {{"message", {{"content", "abcdefghijklmnopqrstuvwxyz"}}}}}, {"drop_after_bytes", 20}});
    // A connection dropped after 20 bytes is an interruption, not a decode error, even though the
    // JSON is incomplete.
    EXPECT_EQ(cut.error(), kEngineInterruptedText);

    // The time limit runs out while the body is being read.
    const Outcome slow = run({{"lines", {"{\"message\":", "null}"}}, {"chunk_delay_ms", 600000}},
                             std::chrono::milliseconds(1000));
    // The second line is held back for 600000 ms, so the 1000 ms total limit expires mid-body and
    // the call reads as stalled.
    EXPECT_EQ(slow.error(), kEngineStalledText);

    // An answer nested too deep is refused before it is built.
    const std::string deep = "{\"message\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    // 100000 nested arrays are refused with the over-limit text rather than a decode error.
    EXPECT_EQ(run({{"body", deep}}).error(), kJsonOverLimitText);
}

TEST_F(ChatTools, NoHeadInTimeOrNoEngineIsUnreachable) {
    FakeEngine engine(json{{"chat", {{{"hang", true}}}}});
    const Outcome silent = chat_tools(engine.base_url() + "/api/chat", "m", kMessages, kTools, std::nullopt,
                                      std::chrono::milliseconds(1000));
    // With "hang" no head ever comes, and the 1000 ms total limit reports a stall.
    EXPECT_EQ(silent.error(), kEngineStalledText);
    // Silence before the head is bounded by the head limit, a stall in the body by the stall limit.
    using namespace std::chrono_literals;
    const std::string chat_url = engine.base_url() + "/api/chat";
    // The first limit bounds the wait for the head: 400 ms with a silent engine gives a stall
    // though the total limit is 60 s.
    EXPECT_EQ(chat_tools(chat_url, "m", kMessages, kTools, std::nullopt, 60s, {400ms, 60s}).error(),
              kEngineStalledText);
    engine.set_scenario({{"chat", {{{"lines", {"{\"message\":", "null}"}}, {"chunk_delay_ms", 600000}}}}});
    // Here the head comes but the body stops, so the second limit of 400 ms is the one that ends
    // the call.
    EXPECT_EQ(chat_tools(chat_url, "m", kMessages, kTools, std::nullopt, 60s, {60s, 400ms}).error(),
              kEngineStalledText);

    const std::string url = engine.base_url() + "/api/chat";
    engine.stop();
    const Outcome refused = chat_tools(url, "m", kMessages, kTools, std::nullopt);
    // Once the engine is stopped the connection is refused, which reads as unreachable, not
    // stalled.
    EXPECT_EQ(refused.error(), kEngineUnreachableText);
}

}  // namespace
}  // namespace zumli
