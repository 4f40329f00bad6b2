/*
 * Checks how ZUMLI_STALL_LIMIT_MS is read: the range stall_limit_for accepts, then
 * core_config_from_environment putting one valid value in the head and stall limits of both chat
 * and download, while a variable that is unset or unreadable leaves the built-in limits.
 */
#include <gtest/gtest.h>

#include "core/config/core_config_env.h"
#include "tests/support/scoped_env.h"

namespace zumli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StallLimitFromEnvironment, OnlyAWholeNumberOfMillisecondsUpToADay) {
    EXPECT_EQ(stall_limit_for("1500"), milliseconds(1500));
    EXPECT_EQ(stall_limit_for("86400000"), milliseconds(86'400'000));
    for (const char* refused : {"", "0", "-5", "+5", " 5", "5s", "1.5", "86400001", "99999999999999999999"}) {
        EXPECT_EQ(stall_limit_for(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(stall_limit_for(nullptr), std::nullopt);
}

TEST(StallLimitFromEnvironment, AValidValueReplacesEveryLimitAndAnyOtherKeepsTheProductsOwn) {
    {
        // The value 1500 replaces all four limits, the head limits as well as the stall limits.
        const test::ScopedEnv shortened("ZUMLI_STALL_LIMIT_MS", "1500");
        const CoreConfig config = core_config_from_environment();
        for (const StallLimits& limits : {config.chat_limits, config.download_limits}) {
            EXPECT_EQ(limits.head, milliseconds(1500));
            EXPECT_EQ(limits.stall, milliseconds(1500));
        }
    }
    // An unset variable and the unreadable "5s" both leave the built-in values: for chat, 300 s
    // before the head and 120 s between reads; for downloads, 60 s for both.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{"5s"}}) {
        const test::ScopedEnv ignored("ZUMLI_STALL_LIMIT_MS", value);
        const CoreConfig config = core_config_from_environment();
        // A model loading on a processor may take five minutes before its first word, then two between words;
        // a download goes a minute at most without progress.
        EXPECT_EQ(config.chat_limits.head, seconds(300)) << value.value_or("unset");
        EXPECT_EQ(config.chat_limits.stall, seconds(120));
        EXPECT_EQ(config.download_limits.head, seconds(60));
        EXPECT_EQ(config.download_limits.stall, seconds(60));
    }
}

}  // namespace
}  // namespace zumli
