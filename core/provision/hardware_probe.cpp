/*
 * Picks a default model tag from the machine's physical memory and reports both as JSON.
 */
#include "core/provision/hardware_probe.h"

#include "core/platform/posix/system_memory.h"

namespace zumli {

namespace {
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
}  // namespace

std::string_view default_model_for(std::uint64_t total_bytes) {
    // Example: 16 GiB is at least 14 GiB but under 28 GiB, so the medium model is chosen.
    if (total_bytes < 14 * kGiB) return kSmallModel;
    if (total_bytes < 28 * kGiB) return kMediumModel;
    return kLargeModel;
}

ordered_json hardware_summary(std::uint64_t total_bytes) {
    ordered_json result;
    // The shift truncates, so 15.9 GiB reports 15.
    result["ram_gb"] = total_bytes >> 30;
    result["model"] = std::string(default_model_for(total_bytes));
    return result;
}

ordered_json hw_info() {
    return hardware_summary(total_physical_memory());
}

}  // namespace zumli
