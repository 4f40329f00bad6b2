// Embeddings and a model's context length through the app's command table, against the fake engine over
// loopback: batches with their progress, the engine's refusals in French, a cancel between batches.
#include <gtest/gtest.h>

#include <future>

#include "core/engine/model_context.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::FakeEngine;

// Distinct texts, so the order of inputs can be traced through the request bodies and each vector
// can differ.
json texts(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back("Passage numéro " + std::to_string(i) + " de la facture");
    return list;
}

// Arguments for embed_texts with the channel marker as onProgress, where the batches' vectors are
// delivered.
json embed_args(const json& list) {
    return {{"model", "embeddinggemma"}, {"texts", list}, {"onProgress", test::kChannelValue}};
}

// Plain dot product over the length of a; for unit vectors it is 1 for a vector with itself.
double dot(const json& a, const json& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i].get<double>() * b[i].get<double>();
    return sum;
}

TEST(Embed, SendsBatchesAndStreamsEachBatchsVectorsInOrder) {
    // The engine answers with 64-dimensional vectors.
    FakeEngine engine(json{{"embed_dimensions", 64}});
    const auto config = test::config_for(engine.host_port());
    const json list = texts(35);
    const auto call = test::invoke(config, "embed_texts", embed_args(list));
    ASSERT_TRUE(call.ok) << call.error;
    // The final value only reports count and dimensions; the vectors themselves travel through the
    // progress messages.
    EXPECT_EQ(json::parse(call.value), json::parse(R"({"count":35,"dimensions":64})"));

    // 16 + 16 + 3: three requests, each carrying its batch in order.
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::size_t sent = 0;
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/api/embed");
        const json body = json::parse(request.body);
        EXPECT_EQ(body["model"], "embeddinggemma");
        // sent runs across all batches, so the texts must reach the engine contiguous and in their
        // original order.
        for (const auto& text : body["input"]) EXPECT_EQ(text, list[sent++]);
    }
    EXPECT_EQ(sent, 35u);

    // One progress message per batch, three in all.
    ASSERT_EQ(call.messages.size(), 3u);
    json vectors = json::array();
    std::size_t last_done = 0;
    for (const auto& text : call.messages) {
        const json message = json::parse(text);
        EXPECT_EQ(message["total"], 35);
        // done must grow with each message, e.g. 16, 32, then 35, with total fixed at 35.
        EXPECT_GT(message["done"].get<std::size_t>(), last_done);
        last_done = message["done"].get<std::size_t>();
        for (const auto& vector : message["vectors"]) vectors.push_back(vector);
    }
    ASSERT_EQ(vectors.size(), 35u);
    // The stand-in's vectors are real: the same words score high, different texts lower.
    EXPECT_NEAR(dot(vectors[0], vectors[0]), 1.0, 1e-9);
    // The self product near 1 shows unit length; a product below 0.999 between two different texts
    // shows their vectors differ.
    EXPECT_LT(dot(vectors[0], vectors[1]), 0.999);
}

TEST(Embed, FailuresAreFrenchSentences) {
    struct Case {
        const char* name;
        json scenario;
        const char* expected;
    };
    // A missing model, an empty embeddings list, vectors of unequal length and a non-JSON body
    // each map to one French sentence; the two vector faults share a sentence.
    const Case cases[] = {
        {"model missing", json{{"require_models", true}}, "Ce modèle n'est pas encore installé."},
        {"fewer vectors than texts",
         json{{"embed", json::array({json{{"json", {{"embeddings", json::array()}}}}})}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"vectors of changing length",
         json{
             {"embed",
              json::array({json{
                  {"json", {{"embeddings", json::array({json::array({1.0, 0.0}), json::array({1.0})})}}}}})}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"not JSON", json{{"embed", json::array({json{{"body", "pas du JSON"}}})}},
         "Le moteur IA a donné une réponse illisible."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(item.scenario);
        const auto call =
            test::invoke(test::config_for(engine.host_port()), "embed_texts", embed_args(texts(2)));
        EXPECT_FALSE(call.ok);
        // find rather than equality, since the error may carry more text after the sentence.
        EXPECT_NE(call.error.find(item.expected), std::string::npos) << call.error;
    }
    // Nothing listens there: the engine's own sentence, no client jargon.
    const auto call = test::invoke(test::config_for("127.0.0.1:9"), "embed_texts", embed_args(texts(1)));
    // Exact equality, so no text from the underlying client is appended to the sentence.
    EXPECT_EQ(call.error, "Le moteur IA est injoignable. Relancez ZUMLI AI.");
}

TEST(Embed, ACancelStopsBeforeTheNextBatch) {
    // Each batch takes a moment: the cancel arrives while the first is answered, and no second one is asked.
    FakeEngine engine(json{{"embed", json::array({json{{"delay_ms", 300}}})}});
    // The table is built and invoked directly instead of through test::invoke, so the call can
    // receive a CancelToken.
    const CommandTable table = build_command_table(test::config_for(engine.host_port()));
    test::RecordingChannels channels;
    const CancelToken cancel;
    // std::promise is move-only, so the completion callback captures a shared_ptr to it while the
    // future is read here.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    table.invoke(
        "embed_texts", embed_args(texts(64)), channels,
        [promise](const Outcome& outcome) { promise->set_value(outcome); }, cancel);
    // The cancel is sent once the first batch has reached the engine, during its 300 ms delay.
    ASSERT_TRUE(engine.wait_for_requests(1));
    cancel.cancel();
    const Outcome outcome = test::finish(future);
    EXPECT_TRUE(outcome.was_cancelled()) << outcome.error();
    // 64 texts make four batches; two requests at most show the cancel stopped the call before the
    // rest were asked.
    EXPECT_LE(engine.requests().size(), 2u);
}

// The length comes from the entry named after general.architecture, so gemma3.context_length is
// ignored for qwen3; a numeric num_ctx in parameters wins, a non-numeric one falls back, and a
// missing architecture, a negative length or a non-object give nullopt.
TEST(ModelContext, ReadsTheEnginesDetails) {
    struct Case {
        const char* name;
        json show;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"architecture's length", json::parse(R"({"model_info":{"general.architecture":"qwen3",
            "qwen3.context_length":262144,"gemma3.context_length":8}})"),
         262144},
        {"num_ctx wins", json::parse(R"({"parameters":"stop \"<|im_end|>\"\nnum_ctx   8192\ntemperature 0.7",
            "model_info":{"general.architecture":"llama","llama.context_length":131072}})"),
         8192},
        {"num_ctx not a number", json::parse(R"({"parameters":"num_ctx huit",
            "model_info":{"general.architecture":"llama","llama.context_length":4096}})"),
         4096},
        {"no architecture", json::parse(R"({"model_info":{"llama.context_length":4096}})"), std::nullopt},
        {"negative length",
         json::parse(R"({"model_info":{"general.architecture":"x","x.context_length":-1}})"), std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(context_length_of(ordered_json(item.show)), item.expected);
    }
}

TEST(ModelContext, AsksTheEngineOverLoopback) {
    // 40960 is the engine's default length; the show entry for "petit" answers with num_ctx 2048
    // instead.
    FakeEngine engine(json{{"models", json::array({"qwen3:4b"})},
                           {"context_length", 40960},
                           {"show", json::array({json{{"model", "petit"}, {"num_ctx", 2048}}})}});
    const auto config = test::config_for(engine.host_port());
    auto call = test::invoke(config, "model_context", {{"model", "qwen3:4b"}});
    ASSERT_TRUE(call.ok) << call.error;
    EXPECT_EQ(call.value, R"({"contextLength":40960})");
    call = test::invoke(config, "model_context", {{"model", "petit"}});
    EXPECT_EQ(call.value, R"({"contextLength":2048})");
    // The first request to the engine carries only the model name.
    EXPECT_EQ(json::parse(engine.requests().front().body), json::parse(R"({"model":"qwen3:4b"})"));

    // An engine that requires models but lists none answers every model as absent.
    FakeEngine strict(json{{"require_models", true}});
    call = test::invoke(test::config_for(strict.host_port()), "model_context", {{"model", "absent"}});
    EXPECT_FALSE(call.ok);
    // The full sentence includes the relaunch hint, which the embed test only checks for its first
    // part.
    EXPECT_EQ(call.error, "Ce modèle n'est pas encore installé. Relancez ZUMLI AI pour le télécharger.");
}

TEST(ModelDescription, OneAnswerGivesTheLengthAndTheCapabilitiesKeptPerModelVersion) {
    // The non-string capability 7 is dropped, leaving only the names.
    const auto described = read_model_description(ordered_json::parse(
        R"({"license":"…","capabilities":["completion",7,"vision"],
            "model_info":{"general.architecture":"gemma3","gemma3.context_length":131072}})"));
    EXPECT_EQ(described.context_length, 131072u);
    EXPECT_EQ(described.capabilities, (std::vector<std::string>{"completion", "vision"}));
    EXPECT_TRUE(described.can("vision"));
    EXPECT_FALSE(described.can("tools"));

    // A model pulled again (another digest) or the same name on another engine is another entry.
    ModelDescriptionCache cache;
    // The key combines host, model name and digest text; changing either the digest or the host
    // gives a key with no entry.
    const std::string key = ModelDescriptionCache::key("http://a:1", "m", "sha256:1 2026");
    cache.store(key, described);
    EXPECT_TRUE(cache.find(key).has_value());
    EXPECT_FALSE(cache.find(ModelDescriptionCache::key("http://a:1", "m", "sha256:2 2026")).has_value());
    EXPECT_FALSE(cache.find(ModelDescriptionCache::key("http://b:1", "m", "sha256:1 2026")).has_value());
    // The first key plus kMaxEntries others is one over the bound, so the first key must no longer
    // be found.
    for (std::size_t i = 0; i < ModelDescriptionCache::kMaxEntries; ++i)
        cache.store(ModelDescriptionCache::key("http://a:1", std::to_string(i), ""), {});
    EXPECT_FALSE(cache.find(key).has_value());  // bounded: it started over
}

}  // namespace
}  // namespace zumli
