// Long documents with an OpenAI-compatible server, through the command table over loopback against the
// fake engine's /v1 endpoints: a model's context length from the server's model list in each server's
// shape, and embeddings in batches put back in the texts' order, checked, with the server's refusals in
// French.
#include "core/engine/openai_documents.h"

#include <gtest/gtest.h>

#include "core/engine/embedding_answer.h"
#include "core/settings/engine_address.h"
#include "core/settings/engine_key.h"
#include "tests/core/engine/server_config.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

using test::FakeEngine;
using test::server_config;

constexpr const char* kKey = test::kServerKey;

// Builds `count` distinct French passages so that each position in a batch can be matched back to
// its text, e.g. texts(2) gives "Passage 0 de la facture" and "Passage 1 de la facture".
json texts(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back("Passage " + std::to_string(i) + " de la facture");
    return list;
}

// The onProgress value is kChannelValue, which the recording channels turn into a channel, so the
// vectors arrive as messages in call.messages while call.value holds only the totals.
json embed_args(const json& list) {
    return {{"model", "text-embed-small"}, {"texts", list}, {"onProgress", test::kChannelValue}};
}

// The thread count is taken when the fixture is built, and TearDown waits until it falls back, so
// detached threads of async commands finish before the next test starts.
class OpenAiDocuments : public ::testing::Test {
  protected:
    void TearDown() override { test::wait_for_threads(threads_before_); }
    const std::size_t threads_before_ = test::thread_count();
};

// Each case builds its own FakeEngine, so its request log holds only that case's single request.
TEST_F(OpenAiDocuments, ContextLengthComesFromTheModelsEntryInEachServersShape) {
    struct Case {
        const char* member;  // the fake server's `openai_context`
        const char* model;
        const char* expected;
    };
    // The first three cases put the same 40960 under the three member names the reader must
    // recognise; with an empty member the answer is null; a model the list does not hold gives
    // null even though the server states a length.
    const Case cases[] = {
        {"max_model_len", "chat-model", R"({"contextLength":40960})"},
        {"context_length", "chat-model", R"({"contextLength":40960})"},
        {"meta.n_ctx_train", "chat-model", R"({"contextLength":40960})"},
        {"", "chat-model", R"({"contextLength":null})"},           // the page then keeps its default
        {"max_model_len", "absent", R"({"contextLength":null})"},  // a model the server does not list
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.member) + " " + item.model);
        FakeEngine engine(json{{"api_key", kKey},
                               {"models", {"chat-model"}},
                               {"context_length", 40960},
                               {"openai_context", item.member}});
        // The command goes through the command table as the app would call it, and call.value is
        // compared as raw JSON text, so spacing and key order matter.
        const auto call = test::invoke(server_config(engine), "model_context", {{"model", item.model}});
        ASSERT_TRUE(call.ok) << call.error;
        EXPECT_EQ(call.value, item.expected);
        // Exactly one request: the length comes from /v1/models alone, with the session key sent
        // as a Bearer token.
        ASSERT_EQ(engine.requests().size(), 1u);
        EXPECT_EQ(engine.requests().front().path, "/v1/models");
        EXPECT_EQ(engine.requests().front().authorization, std::string("Bearer ") + kKey);
    }
    // A length that is not a positive whole number says nothing.
    for (const char* entry : {R"({"id":"m","max_model_len":-1})", R"({"id":"m","context_length":"8k"})",
                              R"({"id":"m","meta":{"n_ctx_train":0}})", R"({"id":"m","meta":4096})"}) {
        // Each entry is read directly: -1, the string "8k", zero, and a meta that is a number
        // rather than an object all give nullopt.
        EXPECT_EQ(openai_context_length_of(ordered_json::parse(entry)), std::nullopt) << entry;
    }
}

// The reversed scenario has the fake list its data items in reverse order, so only the items'
// indexes can put each vector back with its text.
TEST_F(OpenAiDocuments, EmbeddingsComeInBatchesInTheTextsOrderWhateverTheServersOrder) {
    FakeEngine engine(json{{"api_key", kKey},
                           {"models", {"text-embed-small"}},
                           {"embed_dimensions", 32},
                           {"embeddings", {{{"reversed", true}}}}});
    const json list = texts(20);
    const auto call = test::invoke(server_config(engine), "embed_texts", embed_args(list));
    ASSERT_TRUE(call.ok) << call.error;
    // The value carries only the totals: 20 texts and the 32 dimensions set by embed_dimensions.
    EXPECT_EQ(json::parse(call.value), json::parse(R"({"count":20,"dimensions":32})"));

    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 2u);  // 16 + 4
    // `sent` runs on across both requests, so the second request's first input must be list[16],
    // the text that follows the first batch.
    std::size_t sent = 0;
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/v1/embeddings");
        EXPECT_EQ(request.authorization, std::string("Bearer ") + kKey);
        const json body = json::parse(request.body);
        EXPECT_EQ(body["model"], "text-embed-small");
        for (const auto& text : body["input"]) EXPECT_EQ(text, list[sent++]);
    }
    // Each vector is the one of its own text: the same text asked alone gives the same numbers.
    json vectors = json::array();
    // Joining the vectors of every progress message in arrival order must give one per text, 20 in
    // all, in the texts' order.
    for (const auto& text : call.messages) {
        const json message = json::parse(text);
        for (const auto& vector : message["vectors"]) vectors.push_back(vector);
    }
    ASSERT_EQ(vectors.size(), 20u);
    // Indexes 0 and 7 fall in the first batch and 16 and 19 in the second; each text asked alone,
    // a one-text request whose order cannot be wrong, must give the vector the batch gave at that
    // index.
    for (const std::size_t i : {0u, 7u, 16u, 19u}) {
        SCOPED_TRACE(i);
        const auto alone =
            test::invoke(server_config(engine), "embed_texts", embed_args(json::array({list[i]})));
        ASSERT_TRUE(alone.ok) << alone.error;
        EXPECT_EQ(json::parse(alone.messages.at(0))["vectors"][0], vectors[i]);
    }
}

TEST_F(OpenAiDocuments, WrongAnswersAndRefusalsAreFrenchSentences) {
    // `vector` makes one OpenAI data item and `answer` wraps items as the fake's canned reply
    // body.
    const auto vector = [](std::size_t index, json numbers) {
        return json{{"object", "embedding"}, {"index", index}, {"embedding", std::move(numbers)}};
    };
    const auto answer = [](json data) {
        return json{{"json", {{"object", "list"}, {"data", std::move(data)}}}};
    };
    struct Case {
        const char* name;
        json scenario;
        const char* expected;
    };
    // The first four cases share one sentence: one vector for two texts, lengths 2 and 1, index 1
    // twice so index 0 is never filled, and a string among the numbers; the HTML body is judged
    // not OpenAI-compatible at all.
    const Case cases[] = {
        {"one vector for two texts", json{{"embeddings", {answer({vector(0, {1.0, 0.0})})}}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"vectors of two lengths", json{{"embeddings", {answer({vector(0, {1.0, 0.0}), vector(1, {1.0})})}}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"one index twice", json{{"embeddings", {answer({vector(1, {1.0}), vector(1, {0.5})})}}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"not a number", json{{"embeddings", {answer({vector(0, {1.0}), vector(1, {"x"})})}}},
         "Le modèle d'indexation n'a pas donné un vecteur par passage."},
        {"not JSON", json{{"embeddings", {{{"body", "<html>"}}}}},
         "Ce serveur ne répond pas comme un serveur compatible OpenAI."},
        {"wrong key", json{{"api_key", "another"}}, "Clé d'accès refusée par le serveur."},
        {"model unknown", json{{"require_models", true}},
         "Ce modèle n'existe pas sur le serveur. Choisissez-en un autre dans Paramètres."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakeEngine engine(item.scenario);
        // Two texts are asked every time, so an answer with one vector, or with index 1 twice,
        // cannot be a full answer.
        const auto call = test::invoke(server_config(engine), "embed_texts", embed_args(texts(2)));
        EXPECT_FALSE(call.ok);
        // rfind at position 0 is a prefix check: the French sentence must open the error, and
        // details from the server may follow it.
        EXPECT_EQ(call.error.rfind(item.expected, 0), 0u) << call.error;
    }
    // The refused key's details are the server's own words, never the key.
    FakeEngine engine(json{{"api_key", "another"}});
    const auto call = test::invoke(server_config(engine), "embed_texts", embed_args(texts(1)));
    EXPECT_NE(call.error.find("Incorrect API key provided."), std::string::npos) << call.error;
    EXPECT_EQ(call.error.find(kKey), std::string::npos);
}

TEST(EmbeddingAnswer, ReadsBothShapesAndRefusesWhatDoesNotFit) {
    struct Case {
        // The shape picks the layout read: engine is a top-level "embeddings" array of arrays,
        // openai is "data" items carrying "index" and "embedding".
        EmbeddingShape shape;
        const char* text;
        std::size_t expected;
        EmbeddingAnswer::Status status;
        const char* vectors;  // when ok
    };
    using Status = EmbeddingAnswer::Status;
    // Openai items are put back by index, and listed in order when no index is given; an index out
    // of range, a missing embedding or a count unlike `expected` is a mismatch, while text that is
    // not a single readable JSON object is unreadable.
    const Case cases[] = {
        {EmbeddingShape::engine, R"({"model":"m","embeddings":[[1,0.5],[-2,3e-1]],"total_duration":1})", 2,
         Status::ok, "[[1.0,0.5],[-2.0,0.3]]"},
        {EmbeddingShape::openai,
         R"({"data":[{"index":1,"embedding":[3,4],"object":"embedding"},{"embedding":[1,2],"index":0}]})", 2,
         Status::ok, "[[1.0,2.0],[3.0,4.0]]"},
        {EmbeddingShape::openai, R"({"data":[{"embedding":[1]},{"embedding":[2]}]})", 2, Status::ok,
         "[[1.0],[2.0]]"},  // without indexes, as listed
        {EmbeddingShape::engine, R"({"embeddings":[[1],[2]]})", 3, Status::mismatch, ""},
        {EmbeddingShape::engine, R"({"embeddings":[[],[]]})", 2, Status::mismatch, ""},
        {EmbeddingShape::engine, R"({"embeddings":[[1],[[2]]]})", 2, Status::mismatch, ""},
        {EmbeddingShape::engine, R"({"embeddings":[[1],null]})", 2, Status::mismatch, ""},
        {EmbeddingShape::engine, R"({"other":[[1]]})", 1, Status::mismatch, ""},
        {EmbeddingShape::openai, R"({"data":[{"index":2,"embedding":[1]},{"index":0,"embedding":[1]}]})", 2,
         Status::mismatch, ""},
        {EmbeddingShape::openai, R"({"data":[{"index":-1,"embedding":[1]}]})", 1, Status::mismatch, ""},
        {EmbeddingShape::openai, R"({"data":[{"index":0}]})", 1, Status::mismatch, ""},
        {EmbeddingShape::openai, R"({"data":[[1]]})", 1, Status::mismatch, ""},
        {EmbeddingShape::engine, R"([[1]])", 1, Status::unreadable, ""},
        {EmbeddingShape::engine, R"({"embeddings":[[1]]} x)", 1, Status::unreadable, ""},
        {EmbeddingShape::engine, R"({"embeddings":[[1,"\xff"]]})", 1, Status::unreadable, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        // `dimensions` starts at 0 in each case, so the first vector sets the length that every
        // other vector must share.
        std::size_t dimensions = 0;
        const EmbeddingAnswer answer =
            read_embedding_answer(item.text, item.shape, item.expected, dimensions);
        EXPECT_EQ(answer.status, item.status);
        if (item.status == Status::ok) {
            // Vectors are dumped as floating-point numbers, so integers come back as 1.0 and 3e-1
            // as 0.3.
            EXPECT_EQ(answer.vectors.dump(), item.vectors);
        }
    }
    // A later batch keeps the first one's length; a text far too deep is refused before it is read.
    std::size_t dimensions = 3;
    EXPECT_EQ(
        read_embedding_answer(R"({"embeddings":[[1,2]]})", EmbeddingShape::engine, 1, dimensions).status,
        EmbeddingAnswer::Status::mismatch);
    // 600 nested arrays make the text over_limit, refused before it is parsed.
    const std::string deep = R"({"x":)" + std::string(600, '[') + std::string(600, ']') + "}";
    EXPECT_EQ(read_embedding_answer(deep, EmbeddingShape::engine, 1, dimensions).status,
              EmbeddingAnswer::Status::over_limit);
}

}  // namespace
}  // namespace zumli
