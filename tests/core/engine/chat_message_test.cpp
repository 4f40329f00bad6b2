/*
 * Checks how the message list given to `chat` is decoded. A malformed list ends the call with an
 * argument error naming the element index and the field, and sends nothing on the token channel. A
 * valid list is re-encoded into the request body keeping only role, content and images.
 */
#include "core/engine/chat_message.h"

#include <gtest/gtest.h>

#include "core/engine/chat.h"
#include "tests/support/command_calls.h"

namespace zumli {
namespace {

// A list that does not decode ends `chat` before any request: nothing listens at the engine's address.
TEST(ChatMessages, AListThatDoesNotDecodeEndsTheCallWithTheElementAndFieldNamed) {
    struct Case {
        json messages;
        std::string reason;  // the whole text after the key
    };
    // Errors name the first bad element, counted from 0. In the sixth case, element 0 is valid and
    // element 1's numeric content is reported.
    const Case cases[] = {
        {json::object(), "attendu : tableau de messages, reçu : un objet"},
        {{"x"}, "élément 0 : attendu : objet, reçu : une chaîne"},
        {{{{"role", "user"}}}, "élément 0 : champ « content » manquant"},
        {{{{"content", "x"}}}, "élément 0 : champ « role » manquant"},
        {{{{"role", 1}, {"content", "x"}}},
         "élément 0 : champ « role » : attendu : chaîne, reçu : un nombre entier"},
        {{{{"role", "user"}, {"content", "a"}}, {{"role", "user"}, {"content", 3}}},
         "élément 1 : champ « content » : attendu : chaîne, reçu : un nombre entier"},
        {{{{"role", "u"}, {"content", "c"}, {"images", "x"}}},
         "élément 0 : champ « images » : attendu : tableau, reçu : une chaîne"},
        {{{{"role", "u"}, {"content", "c"}, {"images", {1}}}},
         "élément 0 : champ « images » : attendu : chaîne, reçu : un nombre entier"},
    };
    const CoreConfig config = test::config_for("127.0.0.1:9");
    for (const auto& c : cases) {
        const auto result = test::invoke(
            config, "chat", {{"model", "m"}, {"messages", c.messages}, {"onToken", test::kChannelValue}});
        EXPECT_FALSE(result.ok) << c.messages.dump();
        EXPECT_EQ(result.error, argument_error_text("chat", "messages", c.reason));
        // No message reached the token channel: the call failed during decoding.
        EXPECT_TRUE(result.messages.empty());
    }
}

TEST(ChatMessages, UnknownKeysAreDroppedAndImagesKeptOnlyWhenPresent) {
    const json messages = {
        {{"role", "user"}, {"content", "a"}, {"tool_calls", json::array()}, {"images", nullptr}},
        {{"role", "user"}, {"content", "b"}, {"images", json::array()}},
        {{"role", "assistant"}, {"content", "c"}, {"images", {"QUJD"}}, {"tool_name", "x"}},
    };
    std::vector<ChatMessage> decoded;
    // nullopt means the list decoded with no error; decoded then holds the three messages.
    ASSERT_EQ(decode_chat_messages(messages, decoded), std::nullopt);
    // tool_calls and tool_name are dropped, and null images are left out, while an empty images
    // array is kept. The dump sorts keys, so content comes before images and role.
    EXPECT_EQ(json::parse(chat_request_body("m", decoded))["messages"].dump(),
              R"([{"content":"a","role":"user"},{"content":"b","images":[],"role":"user"},)"
              R"({"content":"c","images":["QUJD"],"role":"assistant"}])");
}

}  // namespace
}  // namespace zumli
