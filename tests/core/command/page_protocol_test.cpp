// The page's wire protocol read and written without the window (no GTK in this binary).
#include "core/command/page_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/bounded_json.h"

namespace zumli {
namespace {

TEST(PageProtocol, ReadsACallWithItsArgumentsAndNumber) {
    const auto message = read_page_message(R"({"cmd":"fs_read","args":{"root":"/r","path":"a"},"call":7})");
    const auto* call = std::get_if<PageInvoke>(&message);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->name, "fs_read");
    EXPECT_EQ(call->args, (json{{"root", "/r"}, {"path", "a"}}));
    EXPECT_EQ(call->call, 7u);
}

TEST(PageProtocol, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text : {R"({"cmd":"hw_info"})", R"({"cmd":"hw_info","args":null})"}) {
        const auto message = read_page_message(text);
        const auto* call = std::get_if<PageInvoke>(&message);
        ASSERT_NE(call, nullptr) << text;
        EXPECT_EQ(call->args, json::object()) << text;
        EXPECT_FALSE(call->call) << text;
    }
}

TEST(PageProtocol, OnlyAPositiveWholeNumberNamesACall) {
    for (const char* number : {"0", "-3", "1.5", "\"4\"", "null", "true"}) {
        const auto message = read_page_message(std::string(R"({"cmd":"chat","call":)") + number + "}");
        const auto* call = std::get_if<PageInvoke>(&message);
        ASSERT_NE(call, nullptr) << number;
        EXPECT_FALSE(call->call) << number;
    }
    EXPECT_EQ(page_call_number(json(18446744073709551615u)), 18446744073709551615u);
}

TEST(PageProtocol, ReadsACancel) {
    auto message = read_page_message(R"({"cancel":12})");
    ASSERT_TRUE(std::holds_alternative<PageCancel>(message));
    EXPECT_EQ(std::get<PageCancel>(message).call, 12u);
    message = read_page_message(R"({"cancel":"12"})");
    ASSERT_TRUE(std::holds_alternative<PageCancel>(message));
    EXPECT_FALSE(std::get<PageCancel>(message).call);
    // With a command beside it, it is a call, not a cancel.
    message = read_page_message(R"({"cancel":12,"cmd":"chat"})");
    EXPECT_TRUE(std::holds_alternative<PageInvoke>(message));
}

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

TEST(PageProtocol, RefusesTooDeepACallWithTheLimitText) {
    const std::string deep = R"({"cmd":"chat","args":)" + std::string(kJsonMaxDepth + 1, '[') +
                             std::string(kJsonMaxDepth + 1, ']') + "}";
    const auto message = read_page_message(deep);
    const auto* refusal = std::get_if<PageRefusal>(&message);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text, kJsonOverLimitText);
}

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

TEST(PageProtocol, DeliversEntriesInOneScript) {
    EXPECT_EQ(channel_entry(4, 0, R"("Bon")"), R"([4,0,"Bon"])");
    EXPECT_EQ(delivery_script({}), "");
    EXPECT_EQ(delivery_script({channel_entry(4, 0, "1"), channel_entry(5, 2, R"({"a":true})")}),
              R"(window.__zumliDeliver([[4,0,1],[5,2,{"a":true}]]);)");
}

TEST(PageProtocol, ResultTextReplacesInvalidUtf8) {
    EXPECT_EQ(result_text(Outcome::success(ordered_json{{"b", 1}, {"a", 2}})), R"({"b":1,"a":2})");
    EXPECT_EQ(result_text(Outcome::success()), "null");
    EXPECT_EQ(result_text(Outcome::success(ordered_json(std::string("a\xff")))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace zumli
