// `chat` through the app's command table against the fake engine over loopback.
#include "core/engine/chat.h"

#include <gtest/gtest.h>

#include "core/engine/engine_errors.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::FakeEngine;

// A single user turn shared by the tests that care about how the stream ends rather than about the
// body sent.
const json kHello = json::array({{{"role", "user"}, {"content", "Bonjour"}}});

// Fixture that routes every chat through a command table built for one engine address, so each
// test exercises the same dispatch path the app uses.
class Chat : public ::testing::Test {
  protected:
    // After each test, waits until the thread count falls back to the count taken when the fixture
    // was built, so no worker started by a chat outlives its test.
    void TearDown() override { test::wait_for_threads(threads_before_); }

    void use(const FakeEngine& engine) { use_host(engine.host_port()); }
    // Rebuilding the table is how commands are pointed at another host; use_host takes a raw
    // host:port so a test can aim at an address where nothing listens.
    void use_host(const std::string& host) { table_ = build_command_table(test::config_for(host)); }

    // Starts "chat" asynchronously with the channel marker as onToken, so each streamed fragment
    // is recorded in channels.sink while the future later yields the final Outcome.
    std::future<Outcome> start_chat(const json& messages, test::RecordingChannels& channels,
                                    const std::string& model = "m") {
        return test::start(table_, "chat",
                           {{"model", model}, {"messages", messages}, {"onToken", test::kChannelValue}},
                           channels);
    }

    // Set at construction, before the test body starts any call, so the baseline does not count
    // the threads a chat creates.
    const std::size_t threads_before_ = test::thread_count();
    CommandTable table_;
};

// Builds the form the sink records for each fragment, a JSON string dump with its quotes, so "Bo"
// is compared as "\"Bo\"".
std::vector<std::string> as_messages(const std::vector<std::string>& fragments) {
    std::vector<std::string> out;
    for (const auto& fragment : fragments) out.push_back(json(fragment).dump());
    return out;
}

TEST_F(Chat, SendsTheExactBodyAndRelaysFragmentsInOrderWhateverTheChunks) {
    // One-byte pieces split every line and every multi-byte character.
    FakeEngine engine(json{{"chat", {{{"reply", "Bonjour é€😀 !"}, {"fragment_chars", 2}, {"chunks", {1}}}}}});
    use(engine);
    // The body check below shows what the request keeps: an empty tool_calls, a null images and
    // tool_name are dropped, while images arrays stay even when empty, and keys come out sorted.
    const json messages = json::parse(R"([
        {"role":"system","content":"Tu es…","tool_calls":[],"images":null},
        {"role":"user","content":"Salut \"toi\"","images":["QUJD","REVG"],"tool_name":"x"},
        {"role":"assistant","content":"","images":[]}])");
    test::RecordingChannels channels;
    // A model name with a colon and a tag checks that the name reaches the body unchanged.
    auto call = start_chat(messages, channels, "qwen3:4b-instruct");
    const Outcome outcome = test::finish(call);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // The figures of the engine's last line, in a fixed order, for the reply's speed.
    EXPECT_EQ(outcome.value().dump(),
              R"({"load_duration":1000,"prompt_eval_count":1,"prompt_eval_duration":1000,)"
              R"("eval_count":1,"eval_duration":1000,"total_duration":1000000})");
    // fragment_chars counts characters, not bytes: the 13 characters of the reply give six pairs
    // and a lone "!", with "é€" as one pair though it is five UTF-8 bytes; the trailing empty
    // fragment is relayed too.
    EXPECT_EQ(channels.sink->messages(), as_messages({"Bo", "nj", "ou", "r ", "é€", "😀 ", "!", ""}));

    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/chat");
    // Besides the messages and model, the body gains keep_alive "30m" and stream true.
    EXPECT_EQ(requests[0].body,
              R"({"keep_alive":"30m","messages":[{"content":"Tu es…","role":"system"},)"
              R"({"content":"Salut \"toi\"","images":["QUJD","REVG"],"role":"user"},)"
              R"({"content":"","images":[],"role":"assistant"}],"model":"qwen3:4b-instruct","stream":true})");
}

// Each case sets one engine response and checks the outcome, its error text and exactly which
// fragments reached the sink before the end.
TEST_F(Chat, EndsAsTheStreamAndTheEngineSay) {
    struct Case {
        const char* name;
        json response;
        bool ok;
        std::string error;
        std::vector<std::string> fragments;
    };
    // Two ordinary streamed lines, each carrying one fragment and done false, reused to build the
    // cases.
    const json a = {{"message", {{"role", "assistant"}, {"content", "a"}}}, {"done", false}};
    const json b = {{"message", {{"role", "assistant"}, {"content", "b"}}}, {"done", false}};
    // Only a string under "error" ends the call: an object or number there is ignored and that
    // line's content ("c") is still relayed, while a string stops relaying, so b after it is never
    // sent. A 404 maps to the not-installed text, a 500 naming a missing binary to the damaged
    // text, any other status to its code and reason plus the engine's message or raw body. A JSON
    // error body cut after 5 bytes counts as empty; a stream cut after 60 bytes keeps "a" and
    // reports an interruption.
    const Case cases[] = {
        {"several lines in one piece, closing line without message",
         {{"lines", {a, b, {{"done", true}}}}, {"chunks", {4096}}},
         true,
         "",
         {"a", "b"}},
        {"last line without a line feed", {{"lines", {a, b}}, {"last_newline", false}}, true, "", {"a", "b"}},
        {"blank, foreign and cut lines are skipped",
         {{"lines", {"", "pas du JSON", R"({"message":{"content":"tronq)", a, "  ", b}}},
         true,
         "",
         {"a", "b"}},
        {"an error object is not an error",
         {{"lines",
           {a, {{"error", {{"message", "x"}}}}, {{"error", 3}, {"message", {{"content", "c"}}}}, b}}},
         true,
         "",
         {"a", "c", "b"}},
        {"an error string ends the call and keeps what was sent",
         {{"lines", {a, {{"error", "model runner has unexpectedly stopped"}}, b}}},
         false,
         "model runner has unexpectedly stopped",
         {"a"}},
        {"an error string on a last line without a line feed",
         {{"lines", {a, {{"error", "fin"}}}}, {"last_newline", false}},
         false,
         "fin",
         {"a"}},
        {"model not installed",
         {{"status", 404}, {"error", "model 'm' not found"}},
         false,
         std::string(kModelNotInstalledText),
         {}},
        {"damaged engine",
         {{"status", 500},
          {"error", "error starting llama-server: llama-server binary not found (checked: x)"}},
         false,
         std::string(kEngineDamagedText),
         {}},
        {"other status",
         {{"status", 400}, {"error", "invalid role"}},
         false,
         "Moteur IA (400 Bad Request) : invalid role",
         {}},
        {"plain-text error body",
         {{"status", 502}, {"body", "upstream down"}},
         false,
         "Moteur IA (502 Bad Gateway)\n\nDétails :\nupstream down",
         {}},
        {"an error body cut off counts as empty",
         {{"status", 503}, {"json", {{"error", "busy"}}}, {"drop_after_bytes", 5}},
         false,
         "Moteur IA (503 Service Unavailable)",
         {}},
        {"connection dropped mid-body",
         {{"lines", {a, b}}, {"drop_after_bytes", 60}},
         false,
         std::string(kEngineInterruptedText),
         {"a"}},
    };
    // One engine serves every case; set_scenario swaps its response before each call, so the
    // fixture's table is built once.
    FakeEngine engine;
    use(engine);
    for (const auto& c : cases) {
        // Names the failing case in gtest's output, since all cases share one test.
        SCOPED_TRACE(c.name);
        engine.set_scenario({{"chat", {c.response}}});
        test::RecordingChannels channels;
        auto call = start_chat(kHello, channels);
        const Outcome outcome = test::finish(call);
        EXPECT_EQ(outcome.ok(), c.ok);
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(channels.sink->messages(), as_messages(c.fragments));
    }
}

TEST_F(Chat, SendsEachFragmentAsSoonAsItsLineIsComplete) {
    FakeEngine engine(
        json{{"chat", {{{"reply", "un deux"}, {"fragment_chars", 3}, {"chunk_delay_ms", 600000}}}}});
    use(engine);
    test::RecordingChannels channels;
    auto call = start_chat(kHello, channels);
    // With a 600000 ms delay between chunks the rest of the reply never arrives on its own, so a
    // fragment seen here proves it is relayed as soon as its line is complete, not at the end of
    // the stream.
    ASSERT_TRUE(channels.sink->wait_for(1));
    EXPECT_EQ(channels.sink->messages(), as_messages({"un "}));
    // A zero-length wait that times out shows the call is still open although a fragment has
    // already been delivered.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    engine.stop();  // the engine goes away mid-stream: it was reachable, the reply was cut
    const Outcome outcome = test::finish(call);
    // The engine had answered before the cut, so the outcome is the interrupted text, not the
    // unreachable one, and "un " stays the only fragment.
    EXPECT_EQ(outcome.error(), kEngineInterruptedText);
    EXPECT_EQ(channels.sink->messages(), as_messages({"un "}));
}

// Calls chat directly rather than through the table, so the test can pass its own StallLimits.
TEST_F(Chat, AStalledEngineEndsTheCallWithItsOwnText) {
    using namespace std::chrono_literals;
    const std::vector<ChatMessage> hello = {{"user", "Bonjour", std::nullopt}};
    // Both limits are 400 ms, so both the wait for the reply's head and a wait inside the body end
    // quickly.
    const StallLimits short_limits{400ms, 400ms};
    // No byte at all; then a stall after a few words, which stay delivered.
    FakeEngine engine(json{{"chat", {{{"hang", true}}}}});
    std::vector<std::string> seen;
    // Records each message in the same dumped form the sink of the other tests keeps.
    const MessageSink record = [&seen](const ordered_json& message) { seen.push_back(message.dump()); };
    const std::string url = engine.base_url() + "/api/chat";
    // With "hang" no byte comes at all, so the call ends stalled and nothing has been relayed.
    EXPECT_EQ(chat(url, "m", hello, record, short_limits).error(), kEngineStalledText);
    EXPECT_TRUE(seen.empty());

    engine.set_scenario(
        {{"chat", {{{"reply", "un deux trois"}, {"fragment_chars", 3}, {"chunk_delay_ms", 600000}}}}});
    // The second scenario sends "un " and then waits 600000 ms; the 400 ms limit ends the call
    // with the same text while the fragment already sent stays in seen.
    EXPECT_EQ(chat(url, "m", hello, record, short_limits).error(), kEngineStalledText);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), json("un ").dump());
}

// Two streams with distinct models and distinct replies run at the same time; each sink must hold
// exactly its own characters in order.
TEST_F(Chat, TwoChatsAtOnceStreamWithoutMixing) {
    const std::string first = "abcdefghijklmnopqrstuvwxyz";
    const std::string second = "0123456789ABCDEFGHIJKLMNOP";
    FakeEngine engine(
        json{{"chat",
              // The first stream lasts over five seconds, so the second surely starts while it runs.
              {{{"model", "a"}, {"reply", first}, {"fragment_chars", 1}, {"chunk_delay_ms", 200}},
               {{"model", "b"}, {"reply", second}, {"fragment_chars", 1}, {"chunk_delay_ms", 30}}}}});
    use(engine);
    test::RecordingChannels channels_a;
    test::RecordingChannels channels_b;
    // The engine tells the two requests apart by model, "a" and "b", to pick each one's reply.
    auto call_a = start_chat(kHello, channels_a, "a");
    // The second chat starts once the first one streams, and both are in before the first has ended.
    ASSERT_TRUE(channels_a.sink->wait_for(1));
    auto call_b = start_chat(kHello, channels_b, "b");
    // Waiting until the engine has both requests makes the next check mean that b was in while a
    // was still streaming.
    ASSERT_TRUE(engine.wait_for_requests(2));
    // 26 characters at 200 ms each take over five seconds, so fewer than 26 fragments here shows a
    // had not finished.
    EXPECT_LT(channels_a.sink->messages().size(), first.size());
    const Outcome outcome_a = test::finish(call_a);
    const Outcome outcome_b = test::finish(call_b);
    ASSERT_TRUE(outcome_a.ok()) << outcome_a.error();
    ASSERT_TRUE(outcome_b.ok()) << outcome_b.error();
    std::vector<std::string> expected_a;
    std::vector<std::string> expected_b;
    // Each stream is expected as one-character fragments followed by the trailing empty fragment;
    // any fragment of the other stream would break the equality.
    for (const char c : first) expected_a.emplace_back(1, c);
    for (const char c : second) expected_b.emplace_back(1, c);
    expected_a.emplace_back();
    expected_b.emplace_back();
    EXPECT_EQ(channels_a.sink->messages(), as_messages(expected_a));
    EXPECT_EQ(channels_b.sink->messages(), as_messages(expected_b));
}

TEST_F(Chat, NoEngineListening) {
    std::string address;
    {
        // The engine is destroyed at the end of this scope, so its port is known but nothing
        // listens on it any more.
        FakeEngine gone;
        address = gone.host_port();
    }
    use_host(address);
    test::RecordingChannels channels;
    auto call = start_chat(kHello, channels);
    const Outcome outcome = test::finish(call);
    // A refused connection gives the unreachable text, unlike the interrupted text of a stream cut
    // after the engine answered.
    EXPECT_EQ(outcome.error(), kEngineUnreachableText);
    EXPECT_TRUE(channels.sink->messages().empty());
}

TEST_F(Chat, BadArgumentsSendNoRequest) {
    FakeEngine engine;
    use(engine);
    struct Case {
        json args;
        std::string key;
    };
    // Cases: onToken missing, onToken null, a message without content, and no model; each must be
    // refused before any request.
    const Case cases[] = {
        {{{"model", "m"}, {"messages", kHello}}, "onToken"},
        {{{"model", "m"}, {"messages", kHello}, {"onToken", nullptr}}, "onToken"},
        {{{"model", "m"}, {"messages", {{{"role", "user"}}}}, {"onToken", test::kChannelValue}}, "messages"},
        {{{"messages", kHello}, {"onToken", test::kChannelValue}}, "model"},
    };
    for (const auto& c : cases) {
        test::RecordingChannels channels;
        auto call = test::start(table_, "chat", c.args, channels);
        const Outcome outcome = test::finish(call);
        // rfind with position 0 only matches at the start, so this checks that the error begins
        // with the invalid-arguments text.
        EXPECT_EQ(outcome.error().rfind("Arguments invalides pour la commande « chat »", 0), 0U)
            << outcome.error();
        // The error must also name the offending key in the same quoting, e.g. « onToken ».
        EXPECT_NE(outcome.error().find("clé « " + c.key + " »"), std::string::npos) << outcome.error();
    }
    // A sentinel call after them: once it is answered, it must be the only request the engine has seen.
    test::RecordingChannels channels;
    auto sentinel = start_chat(kHello, channels, "sentinel");
    static_cast<void>(test::finish(sentinel));
    const auto requests = engine.requests();
    // A second request, or a body without the sentinel model, would mean one of the refused calls
    // reached the engine.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].body.find(R"("model":"sentinel")"), std::string::npos) << requests[0].body;
}

}  // namespace
}  // namespace zumli
