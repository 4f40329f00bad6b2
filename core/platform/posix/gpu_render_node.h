// Whether the machine has a graphics processor that can draw for the window: a DRM render node driven by a
// hardware driver, which this user may open. Virtual devices without a processor of their own do not count.
#pragma once

#include <filesystem>

namespace zumli {

// Looks for render nodes (renderD*) in `drm_class` (the kernel's /sys/class/drm) whose device node in
// `dev_dri`
// (/dev/dri) can be opened for reading and writing.
bool has_hardware_render_node(const std::filesystem::path& drm_class = "/sys/class/drm",
                              const std::filesystem::path& dev_dri = "/dev/dri");

}  // namespace zumli
