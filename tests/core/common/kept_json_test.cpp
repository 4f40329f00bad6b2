#include "core/common/kept_json.h"

#include <gtest/gtest.h>

#include <string>

namespace zumli {
namespace {

const KeptShape kEventShape =
    kept_part("", {kept_whole("usage"),
                   kept_part("choices", {kept_part("", {kept_part("delta", {
                                                                               kept_whole("content"),
                                                                               kept_whole("tool_calls"),
                                                                           })})})});

TEST(KeptJson, BuildsOnlyTheKeptPartsInTheirOrder) {
    struct Case {
        std::string text;
        std::string kept;  // the value built, dumped
    };
    const std::vector<Case> cases = {
        {R"({"id":"x","choices":[{"index":0,"delta":{"role":"assistant","content":"é"}}],"model":"m"})",
         R"({"choices":[{"delta":{"content":"é"}}]})"},
        // Only the first element of an array with a shape; a kept-whole member keeps all of its own.
        {R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"a\""}},{"index":2}]}},)"
         R"({"delta":{"content":"second"}}]})",
         R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"a\""}},{"index":2}]}}]})"},
        {R"({"usage":{"completion_tokens":3,"nested":[[1],{"b":null}]},"choices":[]})",
         R"({"usage":{"completion_tokens":3,"nested":[[1],{"b":null}]},"choices":[]})"},
        // Skipped values of every kind, nested, and a member named like a kept one deeper down.
        {R"({"skip":{"content":[1,2,{"usage":true}],"x":false},"n":-1.5,"choices":[{"delta":[]}]})",
         R"({"choices":[{"delta":[]}]})"},
        {R"("just text")", R"("just text")"},
        {R"([{"usage":1},{"usage":2}])",
         R"([{"usage":1}])"},  // an array: its first element, with the first shape
        {R"({"choices":"not a list"})", R"({"choices":"not a list"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_kept_json(c.text, kEngineJsonLimits, kEventShape);
        ASSERT_EQ(parsed.status, JsonStatus::ok);
        EXPECT_EQ(parsed.value.dump(), c.kept);
    }
}

TEST(KeptJson, RefusesWhatTheWholeParseRefuses) {
    const JsonLimits small{64, 3};
    struct Case {
        std::string text;
        JsonStatus status;
    };
    const std::vector<Case> cases = {
        {R"({"skip":[[[1]]]})", JsonStatus::over_limit},  // too deep, even in a skipped member
        {std::string(65, ' '), JsonStatus::over_limit},
        {R"({"skip":"\xff"})", JsonStatus::invalid},  // invalid UTF-8 in a skipped string
        {R"({"skip":[1,}})", JsonStatus::invalid},
        {R"({"usage":{}} trailing)", JsonStatus::invalid},
        {"", JsonStatus::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_kept_json(c.text, small, kEventShape);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.status, parse_ordered_json_bounded(c.text, small).status);
        EXPECT_TRUE(parsed.value.is_discarded());
    }
}

TEST(KeptJson, AWholeShapeBuildsTheWholeValue) {
    const std::string text = R"({"b":[1,{"c":"d"}],"a":null})";
    const auto parsed = parse_kept_json(text, kEngineJsonLimits, kept_whole(""));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value, parse_ordered_json_bounded(text, kEngineJsonLimits).value);
}

}  // namespace
}  // namespace zumli
