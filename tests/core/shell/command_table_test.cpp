/*
 * Runs CommandTable on its own, through a small table of one sync command and two async ones. Each
 * call goes through invoke with a ChannelFactory and a completion callback, and call() turns that
 * callback into a blocking result through a promise. The tests cover argument decoding for each
 * ArgKind, the order in which errors are reported, that a failed decode never runs the body or
 * sends on a channel, exact name matching, async bodies running at the same time, and a throwing
 * body still completing.
 */
#include "core/shell/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/recording_sink.h"

namespace zumli {
namespace {

using test::RecordingSink;

// Channels are objects {"channel": N}, as a transport might encode them.
class TestChannels final : public ChannelFactory {
  public:
    // Any object with a "channel" key becomes a Channel onto the shared sink. Anything else gives
    // nullopt, which the decoder reports as not a channel.
    std::optional<Channel> make(const std::string&, const json& value) override {
        if (value.is_object() && value.contains("channel")) return Channel(sink);
        return std::nullopt;
    }
    // Every channel made by this factory writes to this one sink, so a test sees all messages sent
    // during a call.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Blocks until the done callback fires. The callback must run exactly once, because a second
// set_value on the promise would throw.
Outcome call(const CommandTable& table, const std::string& name, const json& args, ChannelFactory& channels) {
    std::promise<Outcome> promise;
    table.invoke(name, args, channels, [&promise](const Outcome& outcome) { promise.set_value(outcome); });
    return promise.get_future().get();
}

// bodies_run counts entries into the bodies, so a count of zero shows that decoding failed before
// any body ran.
CommandTable sample_table(std::atomic<int>& bodies_run) {
    CommandTable table;
    table.add("echo",
              {CommandKind::sync,
               {{"text", ArgKind::string}, {"limit", ArgKind::optional_u32}, {"extra", ArgKind::any_json}},
               [&bodies_run](const Args& args) {
                   ++bodies_run;
                   ordered_json result;
                   result["text"] = args.string("text");
                   const auto limit = args.optional_number("limit");
                   // A missing or null limit comes out as null.
                   result["limit"] = limit ? ordered_json(*limit) : ordered_json(nullptr);
                   result["extra"] = args.any("extra");
                   return Outcome::success(result);
               }});
    table.add("talk", {CommandKind::async,
                       {{"messages", ArgKind::messages}, {"onToken", ArgKind::channel}},
                       [&bodies_run](const Args& args) {
                           ++bodies_run;
                           json list = json::array();
                           for (const Msg& m : args.messages("messages")) {
                               json item = {{"role", m.role}, {"content", m.content}};
                               // Images are copied only when the decoder produced them, so a
                               // message without them stays without them.
                               if (m.images) item["images"] = *m.images;
                               list.push_back(item);
                           }
                           args.channel("onToken").send(list);
                           return Outcome::success();
                       }});
    table.add("wait",
              {CommandKind::async, {{"timeoutSecs", ArgKind::optional_u64}}, [](const Args& args) {
                   // A missing timeoutSecs reads as 0.
                   return Outcome::success(ordered_json(args.optional_number("timeoutSecs").value_or(0)));
               }});
    return table;
}

TEST(CommandTable, DecodesArgumentsAndRunsTheBody) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    TestChannels channels;
    // The unknown key "ignored" is dropped. extra is passed through as json, which sorts its keys,
    // so it dumps as a then b, while the ordered_json result keeps text, limit, extra in insertion
    // order.
    auto outcome =
        call(table, "echo", {{"text", "é"}, {"extra", {{"b", 1}, {"a", 2}}}, {"ignored", true}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value().dump(), R"({"text":"é","limit":null,"extra":{"a":2,"b":1}})");

    outcome = call(table, "echo", {{"text", "x"}, {"limit", nullptr}, {"extra", nullptr}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["limit"], nullptr);

    // 4294967295 is the largest u32 and is accepted. One more, 4294967296, fails further down with
    // "hors limites".
    outcome = call(table, "echo", {{"text", "x"}, {"limit", 4294967295U}, {"extra", 0}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["limit"], 4294967295U);
}

// Each error must name the command and the key and include part of the reason. Keys are checked in
// the order the table declares them, and neither the body nor any channel runs.
TEST(CommandTable, TheFirstFailingKeyInTableOrderWinsAndTheBodyDoesNotRun) {
    struct Case {
        std::string name;
        json args;
        std::string key;     // the key the error must name
        std::string reason;  // a part of the decoder's reason
    };
    const Case cases[] = {
        {"echo", json::object(), "text", "absente"},
        {"echo", {{"text", 5}}, "text", "chaîne"},
        {"echo", {{"text", nullptr}}, "text", "null"},
        {"echo", {{"limit", -1}, {"text", 1}}, "text", "chaîne"},  // table order, not argument order
        {"echo", {{"text", "x"}, {"limit", -1}, {"extra", 0}}, "limit", "-1"},
        {"echo", {{"text", "x"}, {"limit", 1.5}, {"extra", 0}}, "limit", "virgule"},
        {"echo", {{"text", "x"}, {"limit", 4294967296U}, {"extra", 0}}, "limit", "hors limites"},
        {"echo", {{"text", "x"}, {"limit", "3"}, {"extra", 0}}, "limit", "chaîne"},
        {"echo", {{"text", "x"}}, "extra", "absente"},
        {"talk", {{"messages", json::object()}, {"onToken", {{"channel", 1}}}}, "messages", "tableau"},
        {"talk", {{"messages", {{{"role", "user"}}}}, {"onToken", {{"channel", 1}}}}, "messages", "content"},
        {"talk", {{"messages", {{{"content", "x"}}}}, {"onToken", {{"channel", 1}}}}, "messages", "role"},
        {"talk",
         {{"messages", {{{"role", "user"}, {"content", 3}}}}, {"onToken", {{"channel", 1}}}},
         "messages",
         "content"},
        {"talk",
         {{"messages", {{{"role", "u"}, {"content", "c"}, {"images", "x"}}}}, {"onToken", {{"channel", 1}}}},
         "messages",
         "images"},
        {"talk",
         {{"messages", {{{"role", "u"}, {"content", "c"}, {"images", {1}}}}}, {"onToken", {{"channel", 1}}}},
         "messages",
         "images"},
        {"talk", {{"messages", json::array()}}, "onToken", "absente"},
        {"talk", {{"messages", json::array()}, {"onToken", "x"}}, "onToken", "canal"},
        {"wait", {{"timeoutSecs", -5}}, "timeoutSecs", "-5"},
    };
    // Each case gets a fresh table, counter and sink, so nothing carries over between cases.
    for (const auto& c : cases) {
        std::atomic<int> run{0};
        const auto table = sample_table(run);
        TestChannels channels;
        const auto outcome = call(table, c.name, c.args, channels);
        ASSERT_FALSE(outcome.ok()) << c.args.dump();
        EXPECT_NE(outcome.error().find("« " + c.name + " »"), std::string::npos) << outcome.error();
        EXPECT_NE(outcome.error().find("clé « " + c.key + " »"), std::string::npos) << outcome.error();
        EXPECT_NE(outcome.error().find(c.reason), std::string::npos) << outcome.error();
        EXPECT_EQ(run.load(), 0) << c.args.dump();
        EXPECT_TRUE(channels.sink->messages().empty());
    }
}

// A null images member counts as absent, while an empty array is kept. Keys the table does not
// know, such as tool_calls and tool_name, are dropped.
TEST(CommandTable, MessagesDropUnknownKeysAndKeepImagesOnlyWhenPresent) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    TestChannels channels;
    const json messages = {
        {{"role", "user"}, {"content", "a"}, {"tool_calls", json::array()}, {"images", nullptr}},
        {{"role", "user"}, {"content", "b"}, {"images", json::array()}},
        {{"role", "assistant"}, {"content", "c"}, {"images", {"QUJD"}}, {"tool_name", "x"}},
    };
    const auto outcome =
        call(table, "talk", {{"messages", messages}, {"onToken", {{"channel", 7}}}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    ASSERT_EQ(channels.sink->messages().size(), 1U);
    // talk builds its items as json, which sorts keys, so content comes before images and images
    // before role.
    EXPECT_EQ(channels.sink->messages()[0],
              R"([{"content":"a","role":"user"},{"content":"b","images":[],"role":"user"},)"
              R"({"content":"c","images":["QUJD"],"role":"assistant"}])");
}

// Names must match exactly: other letter cases, a trailing space and the empty name all miss, and
// the error text comes from command_not_found_text.
TEST(CommandTable, UnknownOrDifferentlyCasedNamesAreNotFound) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    TestChannels channels;
    for (const std::string name : {"Echo", "echo ", "ECHO", "", "unknown"}) {
        const auto outcome = call(table, name, {{"text", "x"}, {"extra", 0}}, channels);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), command_not_found_text(name));
    }
    EXPECT_EQ(run.load(), 0);
}

TEST(CommandTable, AsyncCommandsRunConcurrently) {
    CommandTable table;
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    constexpr int kCalls = 16;
    // Every call waits until all are inside at once: a bounded pool smaller than kCalls would deadlock.
    table.add("gate", {CommandKind::async, {}, [&](const Args&) {
                           std::unique_lock lock(mutex);
                           ++inside;
                           cv.notify_all();
                           // The 20-second bound makes a table that does not run the calls at once
                           // fail the test instead of hanging it.
                           const bool all =
                               cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == kCalls; });
                           return all ? Outcome::success() : Outcome::failure("not concurrent");
                       }});
    TestChannels channels;
    std::vector<std::future<Outcome>> results;
    // Each callback holds its promise through a shared_ptr, so the promise lives on after the loop
    // iteration, whichever thread completes it.
    std::vector<std::shared_ptr<std::promise<Outcome>>> promises;
    for (int i = 0; i < kCalls; ++i) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        results.push_back(promise->get_future());
        table.invoke("gate", json::object(), channels,
                     [promise](const Outcome& o) { promise->set_value(o); });
    }
    for (auto& result : results) {
        const auto outcome = result.get();
        EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
}

// The exception has to come back as a failed Outcome through the callback. Otherwise call() would
// block on its future forever.
TEST(CommandTable, ABodyThatThrowsStillCompletesTheCall) {
    CommandTable table;
    table.add("boom",
              {CommandKind::async, {}, [](const Args&) -> Outcome { throw std::runtime_error("x"); }});
    TestChannels channels;
    const auto outcome = call(table, "boom", json::object(), channels);
    EXPECT_FALSE(outcome.ok());
}

}  // namespace
}  // namespace zumli
