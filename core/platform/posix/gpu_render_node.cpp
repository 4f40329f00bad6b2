/*
 * Scans the DRM class folder for render nodes and skips any whose driver link cannot be read or
 * names a virtual driver. Returns true at the first remaining node whose /dev/dri file this user
 * may read and write.
 */
#include "core/platform/posix/gpu_render_node.h"

#include <unistd.h>

#include <array>
#include <string_view>
#include <system_error>

namespace zumli {
namespace {

// Kernel drivers of render nodes that only share memory or draw in software.
constexpr std::array<std::string_view, 3> kVirtualDrivers = {"vgem", "vkms", "simpledrm"};

bool is_virtual(const std::string& driver) {
    for (std::string_view name : kVirtualDrivers) {
        if (driver == name) return true;
    }
    return false;
}

}  // namespace

bool has_hardware_render_node(const std::filesystem::path& drm_class, const std::filesystem::path& dev_dri) {
    std::error_code error;
    std::filesystem::directory_iterator entries(drm_class, error);
    if (error) return false;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // rfind at position 0 matches only at the start, so this is a prefix test: renderD128
        // passes, card0 does not.
        if (name.rfind("renderD", 0) != 0) continue;
        const std::filesystem::path driver =
            std::filesystem::read_symlink(entry.path() / "device" / "driver", error);
        // A failed read_symlink sets error, and that skips only this node.
        if (error || is_virtual(driver.filename().string())) continue;
        if (::access((dev_dri / name).c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace zumli
