// The OpenAI-compatible protocol: server-sent events cut at every byte, the reply assembled from its deltas
// (text, tool calls by index, usage), its bounds, and the server's errors in French.
#include "core/engine/openai_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"

namespace zumli {
namespace {

// Feeds `stream` to a reader over SSE framing in pieces of `piece` bytes and assembles the reply.
struct Fed {
    // The reply built from the events, the content fragments it passed on in order, the error the
    // reader saw, and whether the whole stream was accepted up to [DONE].
    OpenAiReply reply;
    std::vector<std::string> fragments;
    std::optional<std::string> engine_error;
    bool completed = false;
};

// `max_bytes` is the bound handed to each read of the reply, 1 MiB unless a test lowers it.
Fed feed_in_pieces(const std::string& stream, std::size_t piece, std::size_t max_bytes = 1 << 20) {
    Fed fed;
    std::vector<std::string> fragments;
    fed.reply = OpenAiReply([&fragments](const std::string& fragment) { fragments.push_back(fragment); });
    // The framing takes events of at most 256 bytes; `sse` keeps a raw pointer to it so done() can
    // still be asked after the reader owns it.
    auto framing = std::make_unique<SseFraming>(256);
    SseFraming* sse = framing.get();
    EngineStreamReader reader(std::move(framing), [&](ordered_json& value, std::string_view) {
        return fed.reply.read(value, max_bytes);
    });
    bool going = true;
    // Feeding stops at the first piece the reader refuses, and finish runs only when every piece
    // was taken.
    for (std::size_t at = 0; going && at < stream.size(); at += piece)
        going = reader.feed(std::string_view(stream).substr(at, piece));
    if (going) going = reader.finish();
    fed.engine_error = reader.engine_error();
    // Complete means nothing was refused and the framing saw the [DONE] event.
    fed.completed = going && sse->done();
    fed.fragments = std::move(fragments);
    return fed;
}

// The stream holds a comment line, an empty first delta, CRLF separators, an event: field,
// multibyte text, two tool calls whose arguments are split across events by index, usage with
// empty choices, [DONE], and one more event after it that must be ignored.
const std::string kStream =
    ": keep-alive\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Ça \"}}]}\r\n\r\n"
    "event: message\ndata: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"va ✓\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_1\",\"type\":"
    "\"function\",\"function\":{\"name\":\"read_file\",\"arguments\":\"{\\\"pa\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"call_2\",\"function\":"
    "{\"name\":\"list_dir\",\"arguments\":\"{}\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":"
    "\"th\\\":\\\"é.txt\\\"}\"}}]}}]}\n\n"
    "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":3}}\n\n"
    "data: [DONE]\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"après la fin\"}}]}\n\n";

TEST(OpenAiStream, AssemblesTheReplyWhereverTheEventsAreCut) {
    // Pieces of 1 and 2 bytes cut inside "Ç" (2 bytes) and "✓" (3 bytes) as well as between
    // events; the last size feeds the whole stream at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, kStream.size()}) {
        const Fed fed = feed_in_pieces(kStream, piece);
        EXPECT_TRUE(fed.completed) << piece;
        EXPECT_EQ(fed.reply.content(), "Ça va ✓") << piece;
        // The empty first content sends no fragment, and the content after [DONE] never arrives.
        EXPECT_EQ(fed.fragments, (std::vector<std::string>{"Ça ", "va ✓"})) << piece;
        const ordered_json& calls = fed.reply.tool_calls();
        ASSERT_EQ(calls.size(), 2u) << piece;
        EXPECT_EQ(calls[0]["id"], "call_1");
        EXPECT_EQ(calls[0]["function"]["name"], "read_file");
        // Index 0's arguments join "{\"pa" with "th\":\"é.txt\"}" even though an event for index 1
        // comes between them.
        EXPECT_EQ(calls[0]["function"]["arguments"], "{\"path\":\"é.txt\"}");
        EXPECT_EQ(calls[1]["function"]["name"], "list_dir");
        EXPECT_EQ(fed.reply.usage(), ordered_json({{"prompt_tokens", 12}, {"completion_tokens", 3}}));
    }
}

TEST(OpenAiStream, BoundsErrorsAndAStreamCutBeforeDone) {
    // An event larger than the framing's bound is dropped whole; the next one is read.
    const std::string big =
        "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(400, 'x') + "\"}}]}\n\n";
    const Fed skipped =
        feed_in_pieces(big + "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n", 5);
    EXPECT_EQ(skipped.reply.content(), "ok");
    EXPECT_TRUE(skipped.completed);

    // The reply may not grow past its bound.
    const Fed over = feed_in_pieces("data: {\"choices\":[{\"delta\":{\"content\":\"abcdef\"}}]}\n\n", 3, 4);
    EXPECT_FALSE(over.completed);
    EXPECT_EQ(over.reply.content(), "");

    // Without [DONE] the stream is not complete.
    EXPECT_FALSE(feed_in_pieces("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", 3).completed);
}

TEST(OpenAiStream, ErrorsInFrenchWithTheServersWordsAsDetails) {
    struct Case {
        std::uint16_t status;
        std::string_view sentence;
    };
    // 401 and 403 give the same key sentence, 500 and 503 the same failure sentence; the server's
    // error.message follows the separator as details.
    const Case cases[] = {{401, kOpenAiKeyRefusedText},   {403, kOpenAiKeyRefusedText},
                          {404, kOpenAiModelUnknownText}, {429, kOpenAiBusyText},
                          {500, kOpenAiServerFailedText}, {503, kOpenAiServerFailedText}};
    for (const Case& c : cases) {
        EXPECT_EQ(openai_error_message(c.status, R"({"error":{"message":"Incorrect API key"}})"),
                  std::string(c.sentence) + std::string(kErrorDetailsSeparator) + "Incorrect API key")
            << c.status;
    }
    // A status outside the table gives the refused prefix with the status and its reason phrase,
    // and a body that is not a JSON error is quoted whole as details.
    EXPECT_EQ(openai_error_message(400, "<html>bad</html>"),
              std::string(kOpenAiRefusedPrefix) + " (400 Bad Request)." +
                  std::string(kErrorDetailsSeparator) + "<html>bad</html>");
    // An empty body gives the sentence alone, without separator or details.
    EXPECT_EQ(openai_error_message(502, ""), kOpenAiServerFailedText);
    // A refusal of a request that carried no key: nothing was refused, the key was not there.
    for (const std::uint16_t status : {std::uint16_t{401}, std::uint16_t{403}})
        EXPECT_EQ(openai_error_message(status, "", false), kOpenAiKeyMissingText) << status;
    // Only 401 and 403 turn into the missing-key sentence when no key was sent; 404 keeps its own
    // sentence.
    EXPECT_EQ(openai_error_message(404, "", false), kOpenAiModelUnknownText);
}

}  // namespace
}  // namespace zumli
