/*
 * Tests the hardware summary: its model choice at the 14 GiB and 28 GiB thresholds, taken from the
 * exact byte count, and its RAM rounded down to whole GiB. The hw_info command is also run on this
 * machine and checked against MemTotal from /proc/meminfo.
 */
#include "core/provision/hardware_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/command_calls.h"
#include "tests/support/scoped_env.h"

namespace zumli {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(HardwareProbe, ModelFollowsTheExactByteCountAndRamIsRoundedDown) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t ram_gb;
        std::string model;
    };
    // For example, 14 GiB minus one byte reports 13 and keeps the small model, while exactly 14
    // GiB switches models. UINT64_MAX must give 2^34 - 1 GiB without overflowing.
    const Case cases[] = {
        {0, 0, "qwen3:4b-instruct"},  // the memory query failed
        {8 * kGiB - 300 * kMiB, 7, "qwen3:4b-instruct"},
        {14 * kGiB - 1, 13, "qwen3:4b-instruct"},
        {14 * kGiB, 14, "qwen2.5-coder:7b"},
        {15 * kGiB + 800 * kMiB, 15, "qwen2.5-coder:7b"},
        {27 * kGiB + 900 * kMiB, 27, "qwen2.5-coder:7b"},
        {28 * kGiB - 1, 27, "qwen2.5-coder:7b"},
        {28 * kGiB, 28, "qwen2.5-coder:14b"},
        {31 * kGiB + 800 * kMiB, 31, "qwen2.5-coder:14b"},
        {UINT64_MAX, UINT64_MAX >> 30, "qwen2.5-coder:14b"},
    };
    for (const auto& c : cases) {
        const ordered_json expected = {{"ram_gb", c.ram_gb}, {"model", c.model}};
        // The results are compared as dumped ordered_json text, so the key order (ram_gb, then
        // model) is checked as well.
        EXPECT_EQ(hardware_summary(c.bytes).dump(), expected.dump()) << c.bytes;
    }
}

TEST(HardwareProbe, CommandReportsThisMachinesMemoryWithRamFirst) {
    CoreConfig config;
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t kilobytes = 0;
    // The first line of /proc/meminfo is MemTotal in kB, which is multiplied by 1024 to get bytes.
    meminfo >> label >> kilobytes;
    ASSERT_EQ(label, "MemTotal:");
    const std::uint64_t bytes = kilobytes * 1024;

    const auto result = test::invoke(config, "hw_info", json::object());
    ASSERT_TRUE(result.ok) << result.error;
    // The model for this machine's memory, by the thresholds written out rather than the product's own
    // choice.
    const char* model = bytes < 14 * kGiB   ? "qwen3:4b-instruct"
                        : bytes < 28 * kGiB ? "qwen2.5-coder:7b"
                                            : "qwen2.5-coder:14b";
    const std::string expected =
        R"({"ram_gb":)" + std::to_string(bytes / kGiB) + R"(,"model":")" + model + R"("})";
    EXPECT_EQ(result.value, expected);
    // hw_info must write nothing to any channel.
    EXPECT_TRUE(result.messages.empty());
}

}  // namespace
}  // namespace zumli
