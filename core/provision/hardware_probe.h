// `hw_info`: the machine's memory in whole GiB and the default model tag it can run.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/json.h"

namespace zumli {

inline constexpr std::string_view kSmallModel = "qwen3:4b-instruct";
inline constexpr std::string_view kMediumModel = "qwen2.5-coder:7b";
inline constexpr std::string_view kLargeModel = "qwen2.5-coder:14b";

// The default model for `total_bytes` of physical memory (thresholds on the exact byte count).
std::string_view default_model_for(std::uint64_t total_bytes);

// {"ram_gb", "model"} for a given memory size, members in that order.
ordered_json hardware_summary(std::uint64_t total_bytes);

// The same for this machine (0 bytes when the system cannot tell).
ordered_json hw_info();

}  // namespace zumli
