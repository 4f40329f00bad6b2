// The page's wire protocol read and written without the window (no GTK in this binary).
#include "core/command/page_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/bounded_json.h"

namespace zumli {
namespace {

// A call message becomes a PageInvoke holding the command name, its args object as parsed and the
// call number; here 7 comes back as the unsigned 7.
TEST(PageProtocol, ReadsACallWithItsArgumentsAndNumber) {
    const auto message = read_page_message(R"({"cmd":"fs_read","args":{"root":"/r","path":"a"},"call":7})");
    const auto* call = std::get_if<PageInvoke>(&message);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->name, "fs_read");
    EXPECT_EQ(call->args, (json{{"root", "/r"}, {"path", "a"}}));
    EXPECT_EQ(call->call, 7u);
}

// An absent args member and an explicit null are both read as {}, so a handler can index its
// arguments without first checking their type.
TEST(PageProtocol, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text : {R"({"cmd":"hw_info","call":1})", R"({"cmd":"hw_info","args":null,"call":1})"}) {
        const auto message = read_page_message(text);
        const auto* call = std::get_if<PageInvoke>(&message);
        ASSERT_NE(call, nullptr) << text;
        EXPECT_EQ(call->args, json::object()) << text;
    }
}

// Zero, a negative, a fraction, a quoted number, null and a boolean each give a PageRefusal with
// kMalformedCallText, never a PageInvoke.
TEST(PageProtocol, ACallWithoutAPositiveWholeNumberIsRefused) {
    // Its completion would have nowhere to go.
    for (const char* number : {"0", "-3", "1.5", "\"4\"", "null", "true"}) {
        const auto message = read_page_message(std::string(R"({"cmd":"chat","call":)") + number + "}");
        const auto* refusal = std::get_if<PageRefusal>(&message);
        ASSERT_NE(refusal, nullptr) << number;
        EXPECT_EQ(refusal->text, kMalformedCallText);
    }
    // A command with no call member at all is refused the same way.
    EXPECT_TRUE(std::holds_alternative<PageRefusal>(read_page_message(R"({"cmd":"chat"})")));
    // The largest unsigned 64-bit value is still accepted, so call numbers may span the whole
    // uint64 range.
    EXPECT_EQ(page_call_number(json(18446744073709551615u)), 18446744073709551615u);
}

TEST(PageProtocol, ReadsACancel) {
    auto message = read_page_message(R"({"cancel":12})");
    ASSERT_TRUE(std::holds_alternative<PageCancel>(message));
    EXPECT_EQ(std::get<PageCancel>(message).call, 12u);
    // A cancel whose number is a string is still read as a PageCancel, but with an empty call,
    // rather than as a refusal.
    message = read_page_message(R"({"cancel":"12"})");
    ASSERT_TRUE(std::holds_alternative<PageCancel>(message));
    EXPECT_FALSE(std::get<PageCancel>(message).call);
    // With a command beside it, it is a call, not a cancel.
    message = read_page_message(R"({"cancel":12,"cmd":"chat","call":13})");
    EXPECT_TRUE(std::holds_alternative<PageInvoke>(message));
}

// The cases are no text at all (an empty optional), text that is not JSON, a JSON array, a
// non-string cmd, a message without cmd, and the empty string; each is refused with the same
// malformed-call text.
TEST(PageProtocol, RefusesWhatIsNotACall) {
    for (const std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>("pas du JSON"),
          std::optional<std::string_view>("[]"), std::optional<std::string_view>(R"({"cmd":3})"),
          std::optional<std::string_view>(R"({"args":{}})"), std::optional<std::string_view>("")}) {
        const auto message = read_page_message(text);
        const auto* refusal = std::get_if<PageRefusal>(&message);
        ASSERT_NE(refusal, nullptr) << text.value_or("(not a string)");
        EXPECT_EQ(refusal->text, kMalformedCallText);
    }
}

// Args nested one level past kJsonMaxDepth make the refusal carry kJsonOverLimitText instead of
// the malformed-call text, so a message that is too deep is told apart from a malformed one.
TEST(PageProtocol, RefusesTooDeepACallWithTheLimitText) {
    const std::string deep = R"({"cmd":"chat","args":)" + std::string(kJsonMaxDepth + 1, '[') +
                             std::string(kJsonMaxDepth + 1, ']') + "}";
    const auto message = read_page_message(deep);
    const auto* refusal = std::get_if<PageRefusal>(&message);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text, kJsonOverLimitText);
}

// The marker key must be the object's only member and its value a positive integer; zero, a
// negative, the float 1.0, a string, an extra member, an array or a bare number all give no id.
TEST(PageProtocol, ChannelValuesAreExactlyTheMarkerWithAPositiveId) {
    EXPECT_EQ(page_channel_id(json{{"__zumliChannel", 3}}), 3u);
    EXPECT_FALSE(page_channel_id(json{{"__zumliChannel", 0}}));
    EXPECT_FALSE(page_channel_id(json{{"__zumliChannel", -1}}));
    EXPECT_FALSE(page_channel_id(json{{"__zumliChannel", 1.0}}));
    EXPECT_FALSE(page_channel_id(json{{"__zumliChannel", "1"}}));
    EXPECT_FALSE(page_channel_id(json{{"__zumliChannel", 1}, {"other", 2}}));
    EXPECT_FALSE(page_channel_id(json::array({1})));
    EXPECT_FALSE(page_channel_id(json(5)));
}

// channel_entry writes [channel, index, payload] with the payload text inserted as it is;
// delivery_script joins the entries into one window.__zumliDeliver call, leaves out the
// completions array when none are given, and returns an empty string when nothing is given.
TEST(PageProtocol, DeliversEntriesThenCompletionsInOneScript) {
    EXPECT_EQ(channel_entry(4, 0, R"("Bon")"), R"([4,0,"Bon"])");
    EXPECT_EQ(delivery_script({}), "");
    EXPECT_EQ(delivery_script({channel_entry(4, 0, "1"), channel_entry(5, 2, R"({"a":true})")}),
              R"(window.__zumliDeliver([[4,0,1],[5,2,{"a":true}]]);)");
    // A success completion is [call, true, text], where the result's JSON text is quoted once more
    // as a JSON string; the é stays as UTF-8 bytes and is not escaped.
    EXPECT_EQ(delivery_script({}, {settlement_entry(9, Outcome::success(json{{"a", "é"}}))}),
              R"(window.__zumliDeliver([],[[9,true,"{\"a\":\"é\"}"]]);)");
    // A failure carries false and its message as a plain string, not as JSON text.
    EXPECT_EQ(delivery_script({channel_entry(4, 0, "1")},
                              {settlement_entry(3, Outcome::failure("Fichier introuvable."))}),
              R"(window.__zumliDeliver([[4,0,1]],[[3,false,"Fichier introuvable."]]);)");
}

TEST(PageProtocol, ACompletionIsOneStringLiteralWhateverItsText) {
    // Quotes, backslashes, line breaks, U+2028, a closing script tag and invalid UTF-8: the entry stays one
    // JavaScript array whose third item is exactly the result's JSON text.
    const ordered_json value = {{"texte", "«\"\\\n\u2028</script>"}, {"octets", std::string("a\xff")}};
    const std::string entry = settlement_entry(1, Outcome::success(value));
    // json::parse throws if the quoting let any character break out of the string, so reaching the
    // checks below already shows that the entry is one well-formed array.
    const json parsed = json::parse(entry);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], 1);
    EXPECT_EQ(parsed[1], true);
    // The byte 0xFF comes back as U+FFFD (EF BF BD), while the quote, backslash, line break,
    // U+2028 and </script> all come back unchanged.
    EXPECT_EQ(json::parse(parsed[2].get<std::string>()),
              (json{{"texte", "«\"\\\n\u2028</script>"}, {"octets", "a\xEF\xBF\xBD"}}));
    EXPECT_EQ(json::parse(settlement_entry(2, Outcome::failure("Opération annulée.")))[2],
              "Opération annulée.");
}

// result_text keeps the member order of ordered_json (b before a), writes a success with no value
// as null, and turns the byte 0xFF into U+FFFD.
TEST(PageProtocol, ResultTextReplacesInvalidUtf8) {
    EXPECT_EQ(result_text(Outcome::success(ordered_json{{"b", 1}, {"a", 2}})), R"({"b":1,"a":2})");
    EXPECT_EQ(result_text(Outcome::success()), "null");
    EXPECT_EQ(result_text(Outcome::success(ordered_json(std::string("a\xff")))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace zumli
