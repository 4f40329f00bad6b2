// The engine interface's contract, each behaviour once, run against both protocols: the local engine's and an
// OpenAI-compatible server's (the fake engine serves both over loopback). The commands are the page's, so the
// page sees one engine whichever answers; what differs is said by the engine's description only.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/engine.h"
#include "core/engine/openai_client.h"
#include "tests/core/engine/server_config.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::FakeEngine;

// The only model the scenario lists, so list_models must return exactly this name, and
// setup_status must report any other name as not ready.
constexpr const char* kModel = "qwen3:4b";
// With fragment_chars 3 the fake engine sends this reply in several pieces under either protocol,
// so a test can check both the joined text and that more than one piece arrived.
constexpr const char* kReply = "Bonjour, ça va ?";

// One scenario for both protocols: the same model, reply, context length and vectors.
const json kScenario = {
    {"api_key", test::kServerKey},
    {"models", {kModel}},
    {"context_length", 4096},
    {"embed_dimensions", 16},
    {"chat", {{{"reply", kReply}, {"fragment_chars", 3}}}},
    {"completions", {{{"reply", kReply}, {"fragment_chars", 3}}}},
};

// One row per protocol. name is also the kind the engine must report and the suffix of each test's
// name, and config builds a CoreConfig that points at the running fake engine.
struct Protocol {
    const char* name;
    CoreConfig (*config)(const FakeEngine&);
    // What its description says it can do.
    bool downloads;
};

// The local row reaches the engine by host and port. The server row goes through
// test::server_config, which also holds the scenario's key. Only the local row says it can
// download.
const Protocol kProtocols[] = {
    {"ollama", [](const FakeEngine& engine) { return test::config_for(engine.host_port()); }, true},
    {"openai", [](const FakeEngine& engine) { return test::server_config(engine); }, false},
};

// Each test gets a fresh fake engine serving kScenario, and config() is rebuilt on every call from
// the current parameter.
class EngineContract : public ::testing::TestWithParam<Protocol> {
  protected:
    FakeEngine engine_{kScenario};
    CoreConfig config() const { return GetParam().config(engine_); }
};

// Each streamed message is a JSON string. Parsing and concatenating them rebuilds the reply, e.g.
// "Bon", "jou", "r, " and so on join back to kReply.
std::string joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const auto& message : messages) text += json::parse(message).get<std::string>();
    return text;
}

TEST_P(EngineContract, StreamsTheReplyInFragmentsAndEndsWithTheFigures) {
    const auto result = test::invoke(config(), "chat",
                                     {{"model", kModel},
                                      {"messages", {{{"role", "user"}, {"content", "Salut"}}}},
                                      {"onToken", test::kChannelValue}});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(joined(result.messages), kReply);
    // More than one message shows the reply was streamed in pieces, not sent whole.
    EXPECT_GT(result.messages.size(), 1U);
    // The final value carries the figures. eval_count must be present under both protocols,
    // whether the server counted it or the client did.
    EXPECT_TRUE(json::parse(result.value).contains("eval_count")) << result.value;
}

TEST_P(EngineContract, ListsItsModelsAndSaysWhetherOneIsReady) {
    const auto listed = test::invoke(config(), "list_models", json::object());
    ASSERT_TRUE(listed.ok) << listed.error;
    const json models = json::parse(listed.value);
    ASSERT_EQ(models.size(), 1U);
    EXPECT_EQ(models[0]["name"], kModel);

    const json ready = json::parse(test::invoke(config(), "setup_status", {{"model", kModel}}).value);
    // The field is named after the local engine but is asked of both kinds, and it must be true
    // for the server too.
    EXPECT_EQ(ready["ollama_up"], true);
    EXPECT_EQ(ready["model_ready"], true);
    // kind tells the page which protocol answered; it is the same name the row uses.
    EXPECT_EQ(ready["kind"], GetParam().name);
    const json missing = json::parse(test::invoke(config(), "setup_status", {{"model", "other"}}).value);
    EXPECT_EQ(missing["model_ready"], false);
}

TEST_P(EngineContract, GivesAModelsContextLength) {
    const auto context = test::invoke(config(), "model_context", {{"model", kModel}});
    ASSERT_TRUE(context.ok) << context.error;
    // Compared as exact text, so the key's spelling and the absence of extra fields both matter.
    EXPECT_EQ(context.value, R"({"contextLength":4096})");
}

TEST_P(EngineContract, EmbedsTextsOneVectorEach) {
    const auto embedded = test::invoke(config(), "embed_texts",
                                       {{"model", kModel},
                                        {"texts", {"un chat", "un chien", "une souris"}},
                                        {"onProgress", test::kChannelValue}});
    ASSERT_TRUE(embedded.ok) << embedded.error;
    // Three texts in, three vectors of the scenario's 16 dimensions out.
    EXPECT_EQ(embedded.value, R"({"count":3,"dimensions":16})");
    ASSERT_FALSE(embedded.messages.empty());
    // The last progress message must count all three texts as done.
    EXPECT_EQ(json::parse(embedded.messages.back())["done"], 3);
}

TEST_P(EngineContract, DescribesWhatItCanDoAndDownloadsOnlyWhereItSaysSo) {
    const auto described = test::invoke(config(), "engine_describe", json::object());
    ASSERT_TRUE(described.ok) << described.error;
    const json description = json::parse(described.value);
    EXPECT_EQ(description["kind"], GetParam().name);
    // The capabilities differ only in download; embeddings and pictures are true for both.
    EXPECT_EQ(description["can"]["download"], GetParam().downloads);
    EXPECT_EQ(description["can"]["embeddings"], true);
    EXPECT_EQ(description["can"]["pictures"], true);

    const auto pulled =
        test::invoke(config(), "pull_model", {{"model", "nouveau"}, {"onProgress", test::kChannelValue}});
    // A download succeeds exactly where the description says it can. Elsewhere it fails with the
    // fixed no-download text instead of a server error.
    EXPECT_EQ(pulled.ok, GetParam().downloads) << pulled.error;
    if (!GetParam().downloads) {
        EXPECT_EQ(pulled.error, kOpenAiNoDownloadText);
    }
}

// Naming each instance after its protocol gives test names ending in /ollama and /openai.
INSTANTIATE_TEST_SUITE_P(BothProtocols, EngineContract, ::testing::ValuesIn(kProtocols),
                         [](const ::testing::TestParamInfo<Protocol>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zumli
