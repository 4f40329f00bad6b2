// The engine commands against an OpenAI-compatible server (the fake engine's /v1 endpoints) over loopback:
// what goes on the wire, the reply read from split events, tool calls assembled, the key, errors, bounds and
// cancel.
#include "core/engine/openai_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/engine/engine_errors.h"
#include "core/engine/openai_stream.h"
#include "core/settings/engine_address.h"
#include "tests/core/engine/server_config.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::FakeEngine;
using test::server_config;

// The key the fake server demands. server_config(engine) sends it unless it is given another key
// or an empty one.
constexpr const char* kKey = test::kServerKey;
const json kHello = json::array({{{"role", "user"}, {"content", "Bonjour"}}});

// The default chat arguments: model "m", one user message, and onToken bound to the test channel
// so that fragments are recorded.
json chat_args(const json& messages = kHello) {
    return {{"model", "m"}, {"messages", messages}, {"onToken", test::kChannelValue}};
}

std::string joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const auto& message : messages) text += json::parse(message).get<std::string>();
    return text;
}

class OpenAiClient : public ::testing::Test {
  protected:
    // Each test must end with no more threads than it began with. TearDown waits for the count to
    // fall back, so a connection worker left running fails the test.
    void TearDown() override { test::wait_for_threads(threads_before_); }
    // Taken when the fixture is built, before the test body starts any thread.
    const std::size_t threads_before_ = test::thread_count();
};

TEST_F(OpenAiClient, StreamsAReplyFromEventsCutAnywhereWithTheKeyAndPictures) {
    // One-byte pieces split every event, line and multi-byte character.
    FakeEngine engine(
        json{{"api_key", kKey},
             {"completions", {{{"reply", "Ça marche é€😀 !"}, {"fragment_chars", 2}, {"chunks", {1}}}}}});
    const json messages = json::parse(R"([
        {"role":"system","content":"Tu es…"},
        {"role":"user","content":"Décris","images":["iVBORw0KGgo=","/9j/4AAQ"]}])");
    const auto result = test::invoke(server_config(engine), "chat", chat_args(messages));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(joined(result.messages), "Ça marche é€😀 !");
    // The reply has 15 characters, and in pairs they give 8 fragments.
    EXPECT_EQ(result.messages.size(), 8U);

    // The figures the page turns into a speed: the server's counts, the time taken by the text.
    const json figures = json::parse(result.value);
    // The counts come from the server's usage, which the request asks for with stream_options.
    EXPECT_EQ(figures["eval_count"], 8);
    EXPECT_EQ(figures["prompt_eval_count"], 12);
    // Only positivity is checked, because the duration is measured from when the text arrives.
    EXPECT_GT(figures["eval_duration"].get<long long>(), 0);

    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].authorization, std::string("Bearer ") + kKey);
    const json body = json::parse(requests[0].body);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["stream_options"], json({{"include_usage", true}}));
    // A message without pictures keeps its string content. One with pictures becomes a list
    // holding a text part and then one image_url part per picture, each a data URL with its own
    // media type, in the given order.
    EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", "Tu es…"}}));
    EXPECT_EQ(body["messages"][1]["content"], json::parse(R"([
        {"type":"text","text":"Décris"},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}},
        {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/4AAQ"}}])"));
}

TEST_F(OpenAiClient, CountsTheSpeedFromTheStreamWhenTheServerGivesNoUsage) {
    FakeEngine engine(
        json{{"completions", {{{"reply", "abcdefghij"}, {"fragment_chars", 3}, {"usage", false}}}}});
    const auto result = test::invoke(server_config(engine, ""), "chat", chat_args());
    ASSERT_TRUE(result.ok) << result.error;
    const json figures = json::parse(result.value);
    // Without usage the count falls back to one per fragment: 10 characters in threes give 4. No
    // prompt count is made up.
    EXPECT_EQ(figures["eval_count"], 4) << "one per fragment received";
    EXPECT_FALSE(figures.contains("prompt_eval_count"));
    EXPECT_TRUE(engine.requests()[0].authorization.empty()) << "no key, no header";
}

// The two calls are streamed one character per fragment in 3-byte chunks, so names and argument
// JSON arrive in pieces that must be joined call by call.
TEST_F(OpenAiClient, AssemblesToolCallsSplitAcrossEventsAndNamesTheCallsAnswered) {
    FakeEngine engine(json{{"completions",
                            {{{"tool_calls",
                               {{{"function", {{"name", "read_file"}, {"arguments", {{"path", "é/ü.txt"}}}}}},
                                {{"function", {{"name", "list_dir"}, {"arguments", {{"path", "."}}}}}}}},
                              {"fragment_chars", 1},
                              {"chunks", {3}}}}}});
    // The page's conversation in the local engine's shape: calls without ids, answers named by tool.
    const json messages = json::parse(R"([
        {"role":"user","content":"Lis"},
        {"role":"assistant","content":"","tool_calls":[
            {"function":{"name":"list_dir","arguments":{"path":"."}}},
            {"function":{"name":"read_file","arguments":{"path":"a"}}}]},
        {"role":"tool","content":"a.txt","tool_name":"read_file"},
        {"role":"tool","content":"[a]","tool_name":"list_dir"}])");
    const json tools = json::parse(
        R"([{"type":"function","function":{"name":"read_file","parameters":{"type":"object"}}}])");
    const auto result = test::invoke(server_config(engine), "chat_tools",
                                     {{"model", "m"}, {"messages", messages}, {"tools", tools}});
    ASSERT_TRUE(result.ok) << result.error;
    const json reply = json::parse(result.value);
    EXPECT_EQ(reply["role"], "assistant");
    ASSERT_EQ(reply["tool_calls"].size(), 2U);
    // The reply comes back in the local shape, with arguments as a JSON object, while the id is
    // the one the server sent.
    EXPECT_EQ(reply["tool_calls"][0]["function"]["name"], "read_file");
    EXPECT_EQ(reply["tool_calls"][0]["function"]["arguments"], json({{"path", "é/ü.txt"}}));
    EXPECT_EQ(reply["tool_calls"][1]["function"]["arguments"], json({{"path", "."}}));
    EXPECT_EQ(reply["tool_calls"][0]["id"], "call_fake_0");

    const json body = json::parse(engine.requests()[0].body);
    EXPECT_EQ(body["tools"], tools);
    // Tool chats go out with temperature 0.2 and the tools exactly as given.
    EXPECT_EQ(body["temperature"], 0.2);
    const json& sent = body["messages"];
    // Outgoing calls gain ids and string arguments. As the expected values show, the first call of
    // message 1 is call_1_0 and the second is call_1_1.
    EXPECT_EQ(sent[1]["tool_calls"][0], json::parse(R"({"id":"call_1_0","type":"function",
        "function":{"name":"list_dir","arguments":"{\"path\":\".\"}"}})"));
    // The answers carry only a tool name, and each one is given the id of the call with that name,
    // whatever their order.
    EXPECT_EQ(sent[2]["tool_call_id"], "call_1_1") << "the read_file call";
    EXPECT_EQ(sent[3]["tool_call_id"], "call_1_0") << "the list_dir call";
}

// Each case checks the French lead text, the server's own words after the details separator, and
// that the key never appears in the message.
TEST_F(OpenAiClient, SaysWhatWentWrongInFrenchWithTheServersWords) {
    struct Case {
        const char* name;
        json scenario;
        std::string starts_with;
        std::string details;  // the server's words after the separator; empty: none expected
    };
    // error_after 2 sends an error event after two fragments, and a mid-stream failure is reported
    // like a failed status. A status without its own text, such as 400, gets a generic refusal
    // naming the status.
    const std::vector<Case> cases = {
        {"wrong key", json{{"api_key", "other"}}, std::string(kOpenAiKeyRefusedText),
         "Incorrect API key provided."},
        {"unknown model", json{{"require_models", true}, {"models", {"x"}}},
         std::string(kOpenAiModelUnknownText), "The model `m` does not exist."},
        {"too many requests", json{{"completions", {{{"status", 429}, {"error", "Rate limit reached"}}}}},
         std::string(kOpenAiBusyText), "Rate limit reached"},
        {"server failure", json{{"completions", {{{"status", 503}, {"body", "<html>down</html>"}}}}},
         std::string(kOpenAiServerFailedText), "<html>down</html>"},
        {"error mid-stream",
         json{
             {"completions", {{{"reply", "abcdefgh"}, {"error_after", 2}, {"error", "CUDA out of memory"}}}}},
         std::string(kOpenAiServerFailedText), "CUDA out of memory"},
        {"images refused",
         json{{"completions", {{{"status", 400}, {"error", "This model does not support image input"}}}}},
         "Le serveur IA a refusé la demande (400 Bad Request).", "This model does not support image input"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(item.scenario);
        const auto result = test::invoke(server_config(engine), "chat", chat_args());
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error.rfind(item.starts_with, 0), 0U) << result.error;
        EXPECT_NE(result.error.find(std::string(kErrorDetailsSeparator) + item.details), std::string::npos)
            << result.error;
        EXPECT_EQ(result.error.find(kKey), std::string::npos) << "the key never shows";
    }

    // Nobody listening.
    CoreConfig nowhere = server_config(FakeEngine());
    // An address where the test expects nothing to listen, so the chat cannot connect at all.
    nowhere.engine_choice->replace({"", false, EngineKind::openai, "http://127.0.0.1:1/v1"});
    EXPECT_EQ(test::invoke(nowhere, "chat", chat_args()).error, kOpenAiChatUnreachableText);
}

TEST_F(OpenAiClient, ASilentServerEndsTheReplyAtTheStallLimit) {
    // Two silences: no answer at all, and fragments 5 s apart. With limits in the tens and
    // hundreds of milliseconds, both end with the stall text.
    for (const json& response :
         {json{{"hang", true}},
          json{{"reply", "abcdefgh"}, {"fragment_chars", 1}, {"chunk_delay_ms", 5000}}}) {
        SCOPED_TRACE(response.dump());
        FakeEngine engine(json{{"completions", {response}}});
        CoreConfig config = server_config(engine);
        config.chat_limits = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                              std::chrono::milliseconds(50)};
        const auto result = test::invoke(config, "chat", chat_args());
        EXPECT_EQ(result.error, kOpenAiStalledText);
        // The fake engine must see its answer abandoned, so the client closed the connection
        // instead of leaving it open.
        EXPECT_TRUE(engine.wait_for_abandoned_answers(1));
    }
}

TEST_F(OpenAiClient, StopClosesTheConnectionAtOnce) {
    FakeEngine engine(
        json{{"completions",
              {{{"reply", std::string(400, 'a')}, {"fragment_chars", 1}, {"chunk_delay_ms", 30}}}}});
    // Driven through the command table directly, so the test holds the cancel token and the
    // completion callback.
    const CommandTable table = build_command_table(server_config(engine));
    test::RecordingChannels channels;
    const CancelToken cancel;
    // The outcome arrives on another thread; the shared promise outlives the call and hands it
    // back.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    table.invoke(
        "chat", chat_args(), channels, [promise](const Outcome& outcome) { promise->set_value(outcome); },
        cancel);
    // Waiting for three fragments makes the cancel land mid-stream. 400 fragments at 30 ms would
    // take about 12 s to finish on their own.
    ASSERT_TRUE(channels.sink->wait_for(3));
    cancel.cancel();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // A cancel gives a cancelled outcome, not an error, well within the 20 s wait.
    EXPECT_TRUE(future.get().was_cancelled());
    EXPECT_TRUE(engine.wait_for_abandoned_answers(1, std::chrono::seconds(5)));
}

TEST_F(OpenAiClient, TestsAServerAndListsItsModels) {
    FakeEngine engine(json{{"api_key", kKey}, {"models", {"llama-3.1-70b", "qwen2.5-72b"}}});
    const std::string address = engine.base_url() + "/v1";
    const CoreConfig config = server_config(engine, "");
    // engine_test takes the address, kind and key from its arguments, not from the config, which
    // here holds no key.
    const auto tested =
        test::invoke(config, "engine_test", {{"address", address}, {"kind", "openai"}, {"key", kKey}});
    ASSERT_TRUE(tested.ok) << tested.error;
    // The value gives the model count and the names in the server's order.
    EXPECT_EQ(tested.value, R"({"models":2,"names":["llama-3.1-70b","qwen2.5-72b"]})");

    EXPECT_EQ(test::invoke(config, "engine_test", {{"address", address}, {"kind", "openai"}, {"key", "bad"}})
                  .error.rfind(kOpenAiKeyRefusedText, 0),
              0U);
    // The local engine's API at that address is not an OpenAI-compatible one.
    EXPECT_EQ(
        test::invoke(config, "engine_test", {{"address", engine.base_url() + "/api"}, {"kind", "openai"}})
            .error,
        kOpenAiNotCompatibleText);
    // An address where the test expects no listener gives the unreachable text, not the chat's.
    EXPECT_EQ(
        test::invoke(config, "engine_test", {{"address", "http://127.0.0.1:1/v1"}, {"kind", "openai"}}).error,
        kOpenAiUnreachableText);

    const auto listed = test::invoke(server_config(engine), "list_models", json::object());
    // Models from a server have no size, so 0 is reported.
    EXPECT_EQ(listed.value, R"([{"name":"llama-3.1-70b","size":0},{"name":"qwen2.5-72b","size":0}])");
    const auto status = test::invoke(server_config(engine), "setup_status", {{"model", "qwen2.5-72b"}});
    EXPECT_EQ(json::parse(status.value)["model_ready"], true);
    EXPECT_EQ(test::invoke(server_config(engine), "pull_model",
                           {{"model", "x"}, {"onProgress", test::kChannelValue}})
                  .error,
              kOpenAiNoDownloadText);
}

// Every command must tell a key never sent from a key the server refused. With none held the error
// starts with the key-missing text, and with a wrong one it starts with the refusal.
TEST_F(OpenAiClient, AKeyNeverSentIsSaidNotKeptAndOnlyASentOneRefused) {
    FakeEngine engine(json{{"api_key", kKey}, {"models", {"big"}}, {"embed_dimensions", 8}});
    const json embed = {{"model", "big"}, {"texts", {"un passage"}}, {"onProgress", test::kChannelValue}};
    struct Case {
        const char* command;
        json args;
    };
    const Case cases[] = {
        {"list_models", json::object()},
        {"chat", chat_args()},
        {"chat_tools", {{"model", "m"}, {"messages", kHello}, {"tools", json::array()}}},
        {"embed_texts", embed},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.command);
        // No key held for this server (a keyring that could not keep it): none is sent.
        const auto missing = test::invoke(server_config(engine, ""), item.command, item.args);
        EXPECT_EQ(missing.error.rfind(kOpenAiKeyMissingText, 0), 0U) << missing.error;
        const auto refused = test::invoke(server_config(engine, "sk-wrong"), item.command, item.args);
        EXPECT_EQ(refused.error.rfind(kOpenAiKeyRefusedText, 0), 0U) << refused.error;
    }
    // The start card's reason for a server that does not take the start.
    const auto status = test::invoke(server_config(engine, ""), "setup_status", {{"model", "big"}});
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_EQ(json::parse(status.value)["problem"].get<std::string>().rfind(kOpenAiKeyMissingText, 0), 0U)
        << status.value;
    // Paramètres' test without a key typed and none held.
    const std::string address = engine.base_url() + "/v1";
    EXPECT_EQ(
        test::invoke(server_config(engine, ""), "engine_test", {{"address", address}, {"kind", "openai"}})
            .error.rfind(kOpenAiKeyMissingText, 0),
        0U);
    // Every one of those requests went without a bearer token, or with the wrong one.
    for (const auto& request : engine.requests())
        EXPECT_NE(request.authorization, std::string("Bearer ") + kKey) << request.path;
}

// Not in the fixture: asking the secret store leaves the desktop bus library's worker thread behind.
TEST(OpenAiSettings, SavingTheServerSwitchesTheCommandsAndKeepsTheKeyOutOfTheFile) {
    FakeEngine engine(json{{"api_key", kKey}, {"models", {"big"}}});
    test::TempDir home;
    // No Secret Service on this bus: the key is kept for the session only.
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
    // Starts on the local kind at an address where the test expects nothing to listen;
    // settings_set switches the table to the server.
    CoreConfig config = test::config_for("127.0.0.1:1");
    config.settings_file = home.path() / "settings.json";
    // Bounds how long the secret store is asked before the key falls back to the session.
    config.secrets.time_limit = std::chrono::seconds(5);
    const CommandTable table = build_command_table(config);

    const auto saved = test::invoke(
        table, "settings_set",
        {{"engineAddress", ""}, {"engineKind", "openai"}, {"openaiAddress", engine.base_url() + "/v1/"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    const json view = json::parse(saved.value);
    EXPECT_EQ(view["engine_kind"], "openai");
    EXPECT_EQ(view["address_in_use"], engine.base_url() + "/v1");
    EXPECT_EQ(view["host"], "127.0.0.1");
    EXPECT_EQ(view["remote"], true);

    // keyring false: without the secret store the key is held for the session only, status says
    // the same, and list_models then succeeds with it.
    EXPECT_EQ(test::invoke(table, "engine_key_set", {{"key", kKey}}).value,
              R"({"saved":true,"keyring":false})");
    EXPECT_EQ(test::invoke(table, "engine_key_status", json::object()).value,
              R"({"saved":true,"keyring":false})");
    EXPECT_EQ(test::invoke(table, "list_models", json::object()).value, R"([{"name":"big","size":0}])");

    std::ifstream file(*config.settings_file);
    std::stringstream text;
    text << file.rdbuf();
    // The file records the kind; the check below makes sure the key itself is absent.
    EXPECT_EQ(json::parse(text.str())["engine_kind"], "openai") << text.str();
    EXPECT_EQ(text.str().find(kKey), std::string::npos) << "the key is never in the settings file";

    // A key that would break its header line is refused; back to the local kind, the server is remembered.
    EXPECT_EQ(test::invoke(table, "engine_key_set", {{"key", "a b\r\nX: y"}}).error, kOpenAiKeyInvalidText);
    const auto back = test::invoke(table, "settings_set", {{"engineAddress", ""}, {"engineKind", "ollama"}});
    EXPECT_EQ(json::parse(back.value)["engine_kind"], "ollama");
    // Switching back keeps the server address as typed, trailing slash included.
    EXPECT_EQ(json::parse(back.value)["openai_address"], engine.base_url() + "/v1/");
    // An address that is not http or https is refused when saving.
    EXPECT_FALSE(test::invoke(table, "settings_set",
                              {{"engineAddress", ""}, {"engineKind", "openai"}, {"openaiAddress", "ftp://x"}})
                     .ok);
}

TEST(OpenAiAddress, AcceptsServerAddressesOnly) {
    for (const char* good : {"https://gpu.example.org/v1", "http://10.0.0.5:8000/v1",
                             "https://[::1]:8443/v1/", "http://localhost:8080"}) {
        // Only http or https with a host, where the port, if given, is valid and there are no
        // credentials, query or spaces. The path may be empty.
        EXPECT_TRUE(openai_address_acceptable(good)) << good;
    }
    for (const char* bad : {"", "gpu.example.org/v1", "ftp://x/v1", "https://user:pw@host/v1",
                            "https://h/v1?x=1", "https://h:99999/v1", "https://h/v 1", "https:///v1"}) {
        EXPECT_FALSE(openai_address_acceptable(bad)) << bad;
    }
    // An empty path gains /v1, trailing slashes are trimmed, and any other path is kept as it is.
    EXPECT_EQ(openai_base_url("http://localhost:8080"), "http://localhost:8080/v1");
    EXPECT_EQ(openai_base_url("https://gpu.example.org/v1//"), "https://gpu.example.org/v1");
    EXPECT_EQ(openai_base_url("https://gw.example.org/openai/v1"), "https://gw.example.org/openai/v1");
}

}  // namespace
}  // namespace zumli
