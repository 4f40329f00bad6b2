// Cancelling the engine's streams mid-way: the call ends at once with the cancelled outcome and the engine
// sees its connection closed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/common/cancel_token.h"
#include "core/engine/chat.h"
#include "core/engine/chat_tools.h"
#include "core/provision/model_pull.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/recording_sink.h"

namespace zumli {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeEngine;

const MessageSink kIgnore = [](const ordered_json&) {};
const json kTools = json::parse(R"([{"type":"function","function":{"name":"list_dir"}}])");

struct StreamCase {
    const char* name;
    json scenario;
    // Runs the call; every message it streams goes to `sink`.
    std::function<Outcome(const FakeEngine&, const Channel& sink, const CancelToken&)> run;
};

const json kSlowReply = {{"reply", std::string(400, 'x')}, {"fragment_chars", 1}, {"chunk_delay_ms", 30}};

std::vector<StreamCase> stream_cases() {
    return {
        {"chat",
         {{"chat", json::array({kSlowReply})}},
         [](const FakeEngine& engine, const Channel& sink, const CancelToken& cancel) {
             return chat(engine.base_url() + "/api/chat", "m", {{"user", "Bonjour", std::nullopt}}, sink.as_sink(),
                         cancel);
         }},
        {"streamed tool-calling chat",
         {{"chat", json::array({kSlowReply})}},
         [](const FakeEngine& engine, const Channel& sink, const CancelToken& cancel) {
             ChatToolsStream stream;
             stream.on_fragment = [sink](const std::string& fragment) { sink.send(json(fragment)); };
             stream.cancel = cancel;
             return chat_tools(engine.base_url() + "/api/chat", "m", json::array(), kTools, std::nullopt,
                               kChatToolsTimeLimit, stream);
         }},
        {"model download",
         {{"pull", json::array({{{"total", 1000000000}, {"steps", 400}, {"chunk_delay_ms", 30}}})}},
         [](const FakeEngine& engine, const Channel& sink, const CancelToken& cancel) {
             return pull_model_from(engine.base_url(), "qwen3:4b", sink.as_sink(), cancel);
         }},
    };
}

TEST(Cancel, EndsAStreamMidWayAndClosesTheEnginesConnection) {
    for (const StreamCase& item : stream_cases()) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(item.scenario);
        const auto sink = std::make_shared<test::RecordingSink>();
        const CancelToken cancel;
        auto call = std::async(std::launch::async, [&] { return item.run(engine, Channel(sink), cancel); });
        ASSERT_TRUE(sink->wait_for(3));
        const auto asked = Clock::now();
        cancel.cancel();
        ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        const Outcome outcome = call.get();
        EXPECT_TRUE(outcome.was_cancelled()) << outcome.error();
        EXPECT_FALSE(outcome.ok());
        // The transfer is woken by the cancel itself: far below the engine's 30 ms rhythm times the lines
        // left, and below the client's one-second idle tick. The exact figure is a benchmark's business.
        EXPECT_LT(took.count(), 900) << "cancel took " << took.count() << " ms";
        EXPECT_TRUE(engine.wait_for_abandoned_answers(1, std::chrono::seconds(5)));
        const std::size_t received = sink->messages().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(sink->messages().size(), received) << "nothing is sent after the call has ended";
    }
}

TEST(Cancel, EndsAWaitForTheAnswersHead) {
    // An engine still loading the model sends nothing at all: the cancel must not wait for a byte.
    FakeEngine engine({{"chat", json::array({{{"hang", true}}})}});
    const CancelToken cancel;
    auto call = std::async(std::launch::async, [&] {
        return chat(engine.base_url() + "/api/chat", "m", {{"user", "Bonjour", std::nullopt}}, kIgnore, cancel);
    });
    ASSERT_TRUE(engine.wait_for_requests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the client is now idle in its wait
    const auto asked = Clock::now();
    cancel.cancel();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_TRUE(call.get().was_cancelled());
    EXPECT_LT(took.count(), 900) << "cancel took " << took.count() << " ms";
    EXPECT_TRUE(engine.wait_for_abandoned_answers(1, std::chrono::seconds(5)));
}

TEST(Cancel, ATokenCancelledBeforehandSendsNothing) {
    FakeEngine engine;
    const CancelToken cancel;
    cancel.cancel();
    EXPECT_TRUE(chat(engine.base_url() + "/api/chat", "m", {{"user", "a", std::nullopt}}, kIgnore, cancel)
                    .was_cancelled());
    EXPECT_FALSE(engine.wait_for_requests(1, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace zumli
