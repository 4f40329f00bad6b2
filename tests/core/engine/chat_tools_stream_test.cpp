// The streamed form of `chat_tools` against the fake engine: fragments as the lines arrive, and the same
// final message as the answer given whole.
#include <gtest/gtest.h>

#include "core/engine/chat_tools.h"
#include "core/engine/engine_errors.h"
#include "tests/fake_engine/fake_engine.h"

namespace zumli {
namespace {

using test::FakeEngine;

// A minimal conversation and a single tool, enough for the engine to answer with text, tool calls
// or both.
const json kMessages = json::parse(R"([{"role":"user","content":"Liste"}])");
const json kTools = json::parse(R"([{"type":"function","function":{"name":"list_dir"}}])");
// Two distinct tool calls with index 0 and 1, so tests can check that both survive and keep their
// order.
const json kCall =
    json::parse(R"({"id":"call_1","function":{"index":0,"name":"list_dir","arguments":{"path":"."}}})");
const json kOtherCall =
    json::parse(R"({"id":"call_2","function":{"index":1,"name":"read_file","arguments":{"path":"a.txt"}}})");

// Pairs the outcome of a streamed call with every fragment its callback received, in arrival
// order.
struct Streamed {
    Outcome outcome;
    std::vector<std::string> fragments;
};

// Passing a ChatToolsStream with explicit limits makes the request ask for stream true, as the
// body checks in the first test show.
Streamed call_streamed(const FakeEngine& engine) {
    std::vector<std::string> fragments;
    ChatToolsStream stream;
    stream.on_fragment = [&fragments](const std::string& fragment) { fragments.push_back(fragment); };
    Outcome outcome = chat_tools(engine.base_url() + "/api/chat", "m", kMessages, kTools, std::nullopt,
                                 kChatToolsTimeLimit, kChatStallLimits, stream);
    return {std::move(outcome), std::move(fragments)};
}

// The whole form with default limits; its request asks for stream false.
Outcome call_whole(const FakeEngine& engine) {
    return chat_tools(engine.base_url() + "/api/chat", "m", kMessages, kTools, std::nullopt);
}

// Concatenates fragments so streamed text can be compared with the content of the whole answer.
std::string joined(const std::vector<std::string>& fragments) {
    std::string text;
    for (const auto& fragment : fragments) text += fragment;
    return text;
}

TEST(ChatToolsStream, GivesTheSameMessageAsTheWholeAnswer) {
    struct Case {
        const char* name;
        json response;
    };
    const Case cases[] = {
        {"text only", {{"reply", "Voici la réponse, en français."}, {"fragment_chars", 3}}},
        {"text then a tool call", {{"reply", "Je regarde."}, {"tool_calls", json::array({kCall})}}},
        {"tool call only", {{"tool_calls", json::array({kCall, kOtherCall})}}},
        // Pieces of 5 bytes cut lines and multi-byte characters alike.
        {"lines cut anywhere",
         {{"reply", "Déjà vu ? Ça va."}, {"tool_calls", json::array({kCall})}, {"chunks", json::array({5})}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh engine per case; the one response in its scenario answers both the whole and the
        // streamed request.
        FakeEngine engine(json{{"chat", json::array({item.response})}});
        const Outcome whole = call_whole(engine);
        ASSERT_TRUE(whole.ok()) << whole.error();
        const Streamed streamed = call_streamed(engine);
        ASSERT_TRUE(streamed.outcome.ok()) << streamed.outcome.error();
        // Dumps are compared, so the streamed message must match the whole one in member order
        // too, not only in content.
        EXPECT_EQ(streamed.outcome.value().dump(), whole.value().dump());
        // value("content", "") gives "" when content is absent, so a reply of tool calls only must
        // produce no text at all.
        EXPECT_EQ(joined(streamed.fragments), whole.value().value("content", ""));
        const auto requests = engine.requests();
        // requests[0] is the whole call and requests[1] the streamed one, the order the two calls
        // were made.
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_NE(requests[0].body.find(R"("stream":false)"), std::string::npos);
        EXPECT_NE(requests[1].body.find(R"("stream":true)"), std::string::npos);
    }
}

TEST(ChatToolsStream, CollectsToolCallsSpreadOverSeveralLines) {
    // Each call on its own line, a null and a missing `tool_calls` between them, cut into 7-byte pieces.
    const json lines = json::array({
        {{"message", {{"role", "assistant"}, {"content", "Je "}}}, {"done", false}},
        {{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", json::array({kCall})}}},
         {"done", false}},
        {{"message", {{"role", "assistant"}, {"content", "lis."}, {"tool_calls", nullptr}}}, {"done", false}},
        {{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", json::array({kOtherCall})}}},
         {"done", false}},
        {{"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true}},
    });
    // Pieces of 7 bytes split the lines at arbitrary points, so each line must be rebuilt before
    // it is read.
    FakeEngine engine(json{{"chat", json::array({json{{"lines", lines}, {"chunks", json::array({7})}}})}});
    const Streamed streamed = call_streamed(engine);
    ASSERT_TRUE(streamed.outcome.ok()) << streamed.outcome.error();
    const json expected = {
        {"content", "Je lis."}, {"role", "assistant"}, {"tool_calls", json::array({kCall, kOtherCall})}};
    // The null and the missing tool_calls add nothing, the calls found on separate lines are
    // gathered in order into one array, and the text parts join as "Je " + "lis." = "Je lis.".
    EXPECT_EQ(json(streamed.outcome.value()), expected);
    // Lines with empty content produce no fragment, so only the two non-empty texts are reported.
    EXPECT_EQ(streamed.fragments, (std::vector<std::string>{"Je ", "lis."}));
}

TEST(ChatToolsStream, FailuresMatchTheWholeAnswers) {
    struct Case {
        const char* name;
        json response;
        std::string error;
    };
    // A 404 maps to the not-installed text; an error line coming after some fragments has its
    // string returned as the error.
    const Case cases[] = {
        {"model not installed",
         {{"status", 404}, {"error", "model 'm' not found"}},
         std::string(kModelNotInstalledText)},
        {"error line after some text",
         {{"reply", "Début"}, {"fragment_chars", 1}, {"error_after", 2}, {"error", "out of memory"}},
         "out of memory"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(json{{"chat", json::array({item.response})}});
        const Streamed streamed = call_streamed(engine);
        EXPECT_FALSE(streamed.outcome.ok());
        EXPECT_EQ(streamed.outcome.error(), item.error);
    }
    // An engine that cannot be reached reads as in the whole form.
    FakeEngine gone;
    const std::string url = gone.base_url();
    // Stopping the engine closes its port before the call, so the connection is refused.
    gone.stop();
    ChatToolsStream stream;
    // A no-op callback is still set, so the call takes the streamed form.
    stream.on_fragment = [](const std::string&) {};
    const Outcome outcome = chat_tools(url + "/api/chat", "m", kMessages, kTools, std::nullopt,
                                       kChatToolsTimeLimit, kChatStallLimits, stream);
    EXPECT_EQ(outcome.error(), kEngineUnreachableText);
}

}  // namespace
}  // namespace zumli
