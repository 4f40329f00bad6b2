/*
 * Checks CommandTable by running calls through a small sample table: a sync "echo", an async
 * "talk" with its own decoder and a channel, and an async "wait". Each test builds a fresh table
 * whose bodies bump a shared atomic counter, so a rejected call can be shown never to have run its
 * body. Calls go either through call(), which blocks on the outcome, or through table.invoke with
 * a completion callback. RecordingChannels records what channels send, so a test can also check
 * that a failed call sent nothing. Later tests cover concurrent async bodies, throwing bodies,
 * deferred replies, cancel tokens and optional channels.
 */
#include "core/command/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::kChannelValue;
using test::RecordingChannels;

// Starts the call and blocks until its outcome arrives, so every test reads the result in order,
// whatever the command's kind.
Outcome call(const CommandTable& table, const std::string& name, const json& args, ChannelFactory& channels) {
    auto future = test::start(table, name, args, channels);
    return test::finish(future);
}

// A decoder of the command's own: a list of words, each a non-empty string.
std::optional<std::string> decode_words(const json& value, std::any& out) {
    if (!value.is_array()) return expected_text("tableau de mots", value);
    std::vector<std::string> words;
    for (const auto& word : value) {
        if (!word.is_string() || word.get<std::string>().empty()) return "mot vide ou pas une chaîne";
        words.push_back(word.get<std::string>());
    }
    out = std::move(words);
    return std::nullopt;
}

// The bodies capture `bodies_run` by reference, so the caller's counter must outlive the table.
// The order of each key list is the order in which keys are checked.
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
                   // An absent or null "limit" both reach here as an empty optional and come back
                   // as JSON null.
                   result["limit"] = limit ? ordered_json(*limit) : ordered_json(nullptr);
                   result["extra"] = args.any("extra");
                   return Outcome::success(result);
               }});
    table.add("talk",
              {CommandKind::async,
               {{"words", decode_words}, {"onToken", ArgKind::channel}},
               [&bodies_run](const Args& args) {
                   ++bodies_run;
                   // The decoded words go out as one message, a JSON array such as ["un","deux"].
                   args.channel("onToken").send(json(args.decoded<std::vector<std::string>>("words")));
                   return Outcome::success();
               }});
    table.add("wait",
              {CommandKind::async, {{"timeoutSecs", ArgKind::optional_u64}}, [](const Args& args) {
                   // An absent timeout echoes back as 0.
                   return Outcome::success(ordered_json(args.optional_number("timeoutSecs").value_or(0)));
               }});
    return table;
}

TEST(CommandTable, DecodesArgumentsAndRunsTheBody) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    RecordingChannels channels;
    // The unknown key "ignored" is accepted and dropped, since decoding only looks at the declared
    // keys.
    auto outcome =
        call(table, "echo", {{"text", "é"}, {"extra", {{"b", 1}, {"a", 2}}}, {"ignored", true}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // The result keeps its insertion order (text, limit, extra), while extra's keys come back as a
    // then b, because they were passed through a plain json object.
    EXPECT_EQ(outcome.value().dump(), R"({"text":"é","limit":null,"extra":{"a":2,"b":1}})");

    outcome = call(table, "echo", {{"text", "x"}, {"limit", nullptr}, {"extra", nullptr}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["limit"], nullptr);

    // 4294967295 is the largest 32-bit unsigned value and must pass; the case list shows one more
    // (4294967296) is rejected.
    outcome = call(table, "echo", {{"text", "x"}, {"limit", 4294967295U}, {"extra", 0}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["limit"], 4294967295U);
}

TEST(CommandTable, TheFirstFailingKeyInTableOrderWinsAndTheBodyDoesNotRun) {
    struct Case {
        std::string name;
        json args;
        std::string key;     // the key the error must name
        std::string reason;  // a part of the decoder's reason
    };
    // Keys are checked in table order, so with limit -1 and text 1 the error names "text", which
    // is declared first. Likewise, talk with words [1] and onToken "x" names "words" before the
    // bad channel.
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
        {"talk", {{"onToken", kChannelValue}}, "words", "absente"},
        {"talk",
         {{"words", json::object()}, {"onToken", kChannelValue}},
         "words",
         "attendu : tableau de mots"},
        {"talk", {{"words", {"a", ""}}, {"onToken", kChannelValue}}, "words", "mot vide"},
        {"talk", {{"words", {1}}, {"onToken", "x"}}, "words", "mot vide"},  // table order
        {"talk", {{"words", json::array()}}, "onToken", "absente"},
        {"talk", {{"words", json::array()}, {"onToken", "x"}}, "onToken", "canal"},
        {"wait", {{"timeoutSecs", -5}}, "timeoutSecs", "-5"},
    };
    for (const auto& c : cases) {
        std::atomic<int> run{0};
        const auto table = sample_table(run);
        RecordingChannels channels;
        const auto outcome = call(table, c.name, c.args, channels);
        ASSERT_FALSE(outcome.ok()) << c.args.dump();
        // Every argument error must quote the command as « name » and the key as clé « key », plus
        // some fragment of the decoder's reason.
        EXPECT_NE(outcome.error().find("« " + c.name + " »"), std::string::npos) << outcome.error();
        EXPECT_NE(outcome.error().find("clé « " + c.key + " »"), std::string::npos) << outcome.error();
        EXPECT_NE(outcome.error().find(c.reason), std::string::npos) << outcome.error();
        EXPECT_EQ(run.load(), 0) << c.args.dump();
        // A failed decode must leave every channel silent as well as skip the body.
        EXPECT_TRUE(channels.sink->messages().empty());
    }
}

TEST(CommandTable, ACommandsOwnDecoderHandsItsValueToTheBody) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    RecordingChannels channels;
    const auto outcome =
        call(table, "talk", {{"words", {"un", "deux"}}, {"onToken", kChannelValue}}, channels);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(run.load(), 1);
    EXPECT_EQ(channels.sink->messages(), std::vector<std::string>{R"(["un","deux"])"});
}

// Lookup is exact: case, a trailing space and the empty name all miss, and each gets the same
// not-found text built from the name as given.
TEST(CommandTable, UnknownOrDifferentlyCasedNamesAreNotFound) {
    std::atomic<int> run{0};
    const auto table = sample_table(run);
    RecordingChannels channels;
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
                           // The predicate wait releases the lock while blocked. The 20-second
                           // limit turns a missing thread into a failed outcome rather than a hung
                           // test.
                           const bool all =
                               cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == kCalls; });
                           return all ? Outcome::success() : Outcome::failure("not concurrent");
                       }});
    RecordingChannels channels;
    std::vector<std::future<Outcome>> results;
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

// A throwing body must still complete the call, with a failure outcome; otherwise call() would
// block for ever.
TEST(CommandTable, ABodyThatThrowsStillCompletesTheCall) {
    CommandTable table;
    table.add("boom",
              {CommandKind::async, {}, [](const Args&) -> Outcome { throw std::runtime_error("x"); }});
    RecordingChannels channels;
    const auto outcome = call(table, "boom", json::object(), channels);
    EXPECT_FALSE(outcome.ok());
}

TEST(CommandTable, ADeferredCommandCompletesOnceThroughTheReplyItIsHanded) {
    CommandTable table;
    std::thread later;
    // Replies from another thread after the body has returned, as a dialog's answer would.
    table.add(
        "later",
        {CommandKind::deferred, {{"text", ArgKind::string}}, {}, [&later](const Args& args, Reply reply) {
             later = std::thread(
                 [reply, text = args.string("text")] { reply(Outcome::success(ordered_json(text))); });
         }});
    std::atomic<int> replies{0};
    // The body replies and then throws. The table must report the reply and must not complete the
    // call a second time with the exception.
    table.add("twice", {CommandKind::deferred, {}, {}, [](const Args&, const Reply& reply) {
                            reply(Outcome::success(ordered_json("first")));
                            throw std::runtime_error("after the reply");
                        }});
    table.add("early",
              {CommandKind::deferred, {}, {}, [](const Args&, Reply) { throw std::runtime_error("x"); }});
    RecordingChannels channels;

    auto pending = test::start(table, "later", {{"text", "dossier"}}, channels);
    EXPECT_EQ(test::finish(pending).value(), "dossier");
    later.join();
    // A deferred command decodes its keys like the others, so a wrong type fails before the body
    // and no thread is started.
    EXPECT_NE(call(table, "later", {{"text", 1}}, channels).error().find("clé « text »"), std::string::npos);

    table.invoke("twice", json::object(), channels, [&replies](const Outcome& outcome) {
        ++replies;
        EXPECT_EQ(outcome.value(), "first");
    });
    // This is checked as soon as invoke returns, so it relies on this deferred body having run and
    // replied within invoke.
    EXPECT_EQ(replies.load(), 1);
    // A deferred body that throws without ever replying still completes the call, with an error
    // naming the command.
    EXPECT_NE(call(table, "early", json::object(), channels).error().find("« early »"), std::string::npos);
}

}  // namespace
}  // namespace zumli

namespace zumli {
namespace {

TEST(CommandTable, HandsTheCallsCancelTokenToTheBody) {
    CommandTable table;
    std::atomic<int> bodies_run{0};
    std::promise<void> listening;
    // The body waits for its token; a cancel from the caller ends the wait and the call, reported as such.
    table.add("wait",
              {CommandKind::async, {{"onToken", ArgKind::optional_channel}}, [&](const Args& args) {
                   std::promise<void> woken;
                   // `wake` is held for the whole body, and fulfils `woken` when the token is
                   // cancelled.
                   const CancelCallback wake = args.cancel().on_cancel([&woken] { woken.set_value(); });
                   // Only the first run signals, since the second call below must never reach the
                   // body.
                   if (++bodies_run == 1) listening.set_value();
                   if (woken.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
                       return Outcome::failure("never cancelled");
                   args.channel("onToken").send(json("late"));  // goes nowhere without a channel
                   return Outcome::cancelled();
               }});
    RecordingChannels channels;
    const CancelToken cancel;
    std::promise<Outcome> promise;
    table.invoke(
        "wait", json::object(), channels, [&promise](const Outcome& o) { promise.set_value(o); }, cancel);
    auto future = promise.get_future();
    // Cancelled only once the body listens for it, so this checks a running body's cancel.
    listening.get_future().wait();
    // Before the cancel, the call must still be pending, so the outcome below comes from the
    // cancel and not from an early return.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    cancel.cancel();
    const Outcome outcome = future.get();
    EXPECT_TRUE(outcome.was_cancelled());
    EXPECT_FALSE(outcome.ok());
    // A cancelled outcome is not ok, and its error is the shared cancelled text.
    EXPECT_EQ(outcome.error(), kCancelledText);
    EXPECT_EQ(bodies_run.load(), 1);

    // Cancelled before its body starts: completes as cancelled without running it. Cancelling once more, or
    // after completion, changes nothing.
    std::promise<Outcome> second;
    // The same token is already cancelled, so this call completes as cancelled without its body
    // running, and bodies_run stays 1.
    table.invoke(
        "wait", json::object(), channels, [&second](const Outcome& o) { second.set_value(o); }, cancel);
    EXPECT_TRUE(second.get_future().get().was_cancelled());
    cancel.cancel();
    EXPECT_EQ(bodies_run.load(), 1);
    // The "late" send had no channel, so nothing was recorded.
    EXPECT_TRUE(channels.sink->messages().empty());
}

TEST(CommandTable, AnOptionalChannelMayBeMissingButNotMalformed) {
    CommandTable table;
    // Returns whether a channel was actually attached, so the test can tell a missing one from a
    // real one.
    table.add("maybe", {CommandKind::sync, {{"onToken", ArgKind::optional_channel}}, [](const Args& args) {
                            return Outcome::success(args.channel("onToken").connected());
                        }});
    RecordingChannels channels;
    EXPECT_EQ(call(table, "maybe", json::object(), channels).value(), false);
    // A null channel is treated like an absent one. A number is rejected, with the exact argument
    // error text.
    EXPECT_EQ(call(table, "maybe", {{"onToken", nullptr}}, channels).value(), false);
    EXPECT_EQ(call(table, "maybe", {{"onToken", kChannelValue}}, channels).value(), true);
    const Outcome bad = call(table, "maybe", {{"onToken", 3}}, channels);
    EXPECT_EQ(bad.error(),
              argument_error_text("maybe", "onToken", "attendu : canal, reçu : un nombre entier"));
}

}  // namespace
}  // namespace zumli
