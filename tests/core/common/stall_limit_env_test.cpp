/*
 * Checks that stall_limit_for accepts only a plain decimal count of milliseconds from 1 to
 * 86,400,000, and that a default CoreConfig carries the built-in chat and download limits.
 */
#include <gtest/gtest.h>

#include "core/config/core_config_env.h"

namespace zumli {
namespace {

TEST(StallLimitFromEnvironment, OnlyAWholeNumberOfMillisecondsUpToADay) {
    using std::chrono::milliseconds;
    EXPECT_EQ(stall_limit_for("1500"), milliseconds(1500));
    EXPECT_EQ(stall_limit_for("86400000"), milliseconds(86'400'000));
    // A sign, leading whitespace, a unit, a decimal point, one millisecond past a day and a value
    // beyond 64 bits all give nullopt, as does a null pointer.
    for (const char* refused : {"", "0", "-5", "+5", " 5", "5s", "1.5", "86400001", "99999999999999999999"}) {
        EXPECT_EQ(stall_limit_for(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(stall_limit_for(nullptr), std::nullopt);
    // Without the variable, the product's limits.
    const CoreConfig config;
    EXPECT_EQ(config.chat_limits.head, std::chrono::seconds(300));
    EXPECT_EQ(config.chat_limits.stall, std::chrono::seconds(120));
    EXPECT_EQ(config.download_limits.stall, std::chrono::seconds(60));
}

}  // namespace
}  // namespace zumli
