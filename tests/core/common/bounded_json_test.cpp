#include "core/common/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace zumli {
namespace {

std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inside = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inside;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(BoundedJson, DepthAndSizeAreCheckedBeforeAnyValueIsBuilt) {
    const JsonLimits small{64, 4};
    struct Case {
        std::string text;
        JsonStatus status;
    };
    const std::vector<Case> cases = {
        {R"({"a":[1,{"b":[]}]})", JsonStatus::ok},            // depth 4
        {R"({"a":[1,{"b":[[]]}]})", JsonStatus::over_limit},  // depth 5
        {R"(["[[[[[[[[", "{{{{{{{{"])", JsonStatus::ok},      // brackets inside strings do not count
        {R"(["\"[[[[[[\\", "]]]]"])", JsonStatus::ok},        // escaped quotes and backslashes
        {R"(["\"", [[[[]]]]])", JsonStatus::over_limit},      // an escaped quote does not end the string
        {"]]]]][[[[]]]]", JsonStatus::invalid},               // stray closers never lower the count below 0
        {std::string(64, ' ') + "1", JsonStatus::over_limit},
        {std::string(63, ' ') + "1", JsonStatus::ok},
        {"[1,", JsonStatus::invalid},
        {"", JsonStatus::invalid},
        {R"("unterminated [[[[[)", JsonStatus::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_json_bounded(c.text, small);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.value.is_discarded(), c.status != JsonStatus::ok);
        EXPECT_EQ(parse_ordered_json_bounded(c.text, small).status, c.status);
    }
}

TEST(BoundedJson, TheDefaultDepthAcceptsFiveHundredTwelveLevelsAndRefusesHostileNesting) {
    EXPECT_TRUE(parse_json_bounded(nested(kJsonMaxDepth), kEngineJsonLimits).ok());
    EXPECT_EQ(parse_json_bounded(nested(kJsonMaxDepth + 1), kEngineJsonLimits).status,
              JsonStatus::over_limit);
    // Depths that overflowed the stack when the value was copied or written.
    for (const std::size_t depth : {70'000U, 300'000U}) {
        EXPECT_EQ(parse_json_bounded(nested(depth), kPageJsonLimits).status, JsonStatus::over_limit);
        EXPECT_EQ(parse_ordered_json_bounded(nested(depth, "{\"a\":", "}", "1"), kEngineJsonLimits).status,
                  JsonStatus::over_limit);
    }
    // Unterminated nesting is refused by its depth too, before the parser sees it.
    EXPECT_EQ(parse_json_bounded(std::string(100'000, '['), kEngineJsonLimits).status,
              JsonStatus::over_limit);
}

}  // namespace
}  // namespace zumli
