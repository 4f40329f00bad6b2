// Cancelling the engine's streams mid-way through the command table, as the page does: the call ends at once
// with the cancelled outcome and the engine sees its connection closed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/common/cancel_token.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeEngine;

const json kMessages = json::parse(R"([{"role":"user","content":"Bonjour"}])");
const json kTools = json::parse(R"([{"type":"function","function":{"name":"list_dir"}}])");
const json kSlowReply = {{"reply", std::string(400, 'x')}, {"fragment_chars", 1}, {"chunk_delay_ms", 30}};

// Transfers waiting without progress wake once a minute on their own: a cancel that ends the call within the
// generous bound below was woken by the cancel itself, however loaded the machine.
constexpr std::chrono::seconds kLongTick{60};
constexpr long long kCancelBoundMs = 20'000;

CommandTable table_with_long_tick(const FakeEngine& engine) {
    CoreConfig config = test::config_for(engine.host_port());
    config.chat_limits.tick = kLongTick;
    config.download_limits.tick = kLongTick;
    return build_command_table(config);
}

// Starts `name` through the app's table pointed at `engine`, cancellable with `cancel`.
std::future<Outcome> start(const CommandTable& table, const std::string& name, const json& args,
                           test::RecordingChannels& channels, const CancelToken& cancel) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    table.invoke(
        name, args, channels, [promise](const Outcome& outcome) { promise->set_value(outcome); }, cancel);
    return future;
}

// Whether `held` is soon held by the caller alone, every other copy dropped.
template <typename T>
bool last_holder(const std::shared_ptr<T>& held, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (held.use_count() > 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return held.use_count() == 1;
}

TEST(Cancel, EndsAStreamMidWayAndClosesTheEnginesConnection) {
    struct Case {
        const char* name;
        json scenario;
        const char* command;
        json args;
    };
    const Case cases[] = {
        {"chat",
         json{{"chat", json::array({kSlowReply})}},
         "chat",
         {{"model", "m"}, {"messages", kMessages}, {"onToken", test::kChannelValue}}},
        {"streamed tool-calling chat",
         json{{"chat", json::array({kSlowReply})}},
         "chat_tools",
         {{"model", "m"}, {"messages", kMessages}, {"tools", kTools}, {"onToken", test::kChannelValue}}},
        {"model download",
         json{{"pull", json::array({json{{"total", 1000000000}, {"steps", 400}, {"chunk_delay_ms", 30}}})}},
         "pull_model",
         {{"model", "qwen3:4b"}, {"onProgress", test::kChannelValue}}},
    };
    const std::size_t threads_before = test::thread_count();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(item.scenario);
        const CommandTable table = table_with_long_tick(engine);
        test::RecordingChannels channels;
        const CancelToken cancel;
        auto call = start(table, item.command, item.args, channels, cancel);
        ASSERT_TRUE(channels.sink->wait_for(3));
        const auto asked = Clock::now();
        cancel.cancel();
        ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        const std::size_t received = channels.sink->messages().size();
        const Outcome outcome = call.get();
        EXPECT_TRUE(outcome.was_cancelled()) << outcome.error();
        EXPECT_FALSE(outcome.ok());
        // Woken by the cancel itself, not by the transfer's own tick. The exact figure is a benchmark's
        // business.
        EXPECT_LT(took.count(), kCancelBoundMs) << "cancel took " << took.count() << " ms";
        EXPECT_TRUE(engine.wait_for_abandoned_answers(1, std::chrono::seconds(5)));
        // Every sender holds a copy of the channel: once the recorder's own is the last, nothing can send.
        EXPECT_TRUE(last_holder(channels.sink, std::chrono::seconds(30)))
            << "the call still holds its channel";
        EXPECT_EQ(channels.sink->messages().size(), received) << "nothing is sent after the call has ended";
    }
    test::wait_for_threads(threads_before);
}

TEST(Cancel, EndsAWaitForTheAnswersHead) {
    // An engine still loading the model sends nothing at all: the cancel must not wait for a byte.
    FakeEngine engine(json{{"chat", json::array({json{{"hang", true}}})}});
    const CommandTable table = table_with_long_tick(engine);
    test::RecordingChannels channels;
    const CancelToken cancel;
    auto call =
        start(table, "chat", {{"model", "m"}, {"messages", kMessages}, {"onToken", test::kChannelValue}},
              channels, cancel);
    // The request has arrived: the client waits for the head, and no byte will come to wake it.
    ASSERT_TRUE(engine.wait_for_requests(1));
    const auto asked = Clock::now();
    cancel.cancel();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_TRUE(call.get().was_cancelled());
    EXPECT_LT(took.count(), kCancelBoundMs) << "cancel took " << took.count() << " ms";
    EXPECT_TRUE(engine.wait_for_abandoned_answers(1, std::chrono::seconds(5)));
}

TEST(Cancel, ACallCancelledBeforeItStartsSendsNothing) {
    FakeEngine engine;
    const CommandTable table = build_command_table(test::config_for(engine.host_port()));
    test::RecordingChannels channels;
    const CancelToken cancel;
    cancel.cancel();
    auto call =
        start(table, "chat", {{"model", "m"}, {"messages", kMessages}, {"onToken", test::kChannelValue}},
              channels, cancel);
    EXPECT_TRUE(test::finish(call).was_cancelled());
    EXPECT_FALSE(engine.wait_for_requests(1, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace zumli
