#include <gtest/gtest.h>

#include "tests/fuzz/resolve_scenario.h"

namespace zumli {
namespace {

// A bounded run of the randomized gate check (the standalone driver runs a million cases).
TEST(ResolveRandomized, NoPathOrFileCommandEverLeavesTheWorkFolder) {
    const auto seed = static_cast<std::uint64_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    fuzz::Tally tally;
    for (int tree = 0; tree < 20; ++tree) {
        fuzz::Scenario scenario(rng);
        for (int i = 0; i < 500; ++i) scenario.run_case(i % 50 == 49, tally);
    }
    // Both sides of the gate were reached: many paths let in, many refused.
    EXPECT_GT(tally.accepted, 1000U);
    EXPECT_GT(tally.refused, 1000U);
    EXPECT_TRUE(tally.escapes.empty())
        << tally.escapes.size() << " escapes, first: " << tally.escapes.front();
}

}  // namespace
}  // namespace zumli
