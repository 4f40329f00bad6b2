/*
 * Checks has_hardware_render_node against a fake /sys/class/drm and /dev/dri built in a temporary
 * folder. probe turns each Node into a class entry with a device folder, an optional driver
 * symlink laid out like sysfs, and an optional /dev/dri file. The table then shows that a node
 * counts only if it is a render node, its driver is not one of the virtual ones listed, and it has
 * a device file.
 */
#include "core/platform/posix/gpu_render_node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

struct Node {
    std::string name;    // entry of /sys/class/drm
    std::string driver;  // its driver's name, or "" for none
    bool device = true;  // whether /dev/dri has its node
};

// Lays out a /sys/class/drm and a /dev/dri as the kernel shows them, and asks about them.
bool probe(const std::vector<Node>& nodes) {
    test::TempDir temp;
    const fs::path drm = temp / "class-drm";
    const fs::path dev = temp / "dev-dri";
    fs::create_directories(drm);
    fs::create_directories(dev);
    for (const Node& node : nodes) {
        // Every entry gets its device folder, so the driverless case differs from the others only
        // by the missing link.
        fs::create_directories(drm / node.name / "device");
        if (!node.driver.empty())
            fs::create_symlink("../../../bus/pci/drivers/" + node.driver,
                               drm / node.name / "device" / "driver");
        // The device entry is an empty regular file; when node.device is false it is left out.
        if (node.device) test::write_file(dev / node.name, "");
    }
    return has_hardware_render_node(drm, dev);
}

TEST(GpuRenderNode, OnlyAHardwareDriversRenderNodeThatCanBeOpenedCounts) {
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no graphics device", {}, false},
        {"a hardware render node", {{"card0", "i915"}, {"renderD128", "i915"}}, true},
        {"a display without render node", {{"card0", "simpledrm"}}, false},
        {"only a virtual render node", {{"renderD128", "vgem"}}, false},
        {"a virtual node before a hardware one", {{"renderD128", "vkms"}, {"renderD129", "amdgpu"}}, true},
        {"a render node without driver", {{"renderD128", ""}}, false},
        {"a render node missing from /dev/dri", {{"renderD128", "nouveau", false}}, false},
    };
    // The case's description is streamed into the failure message, so the layout that failed is
    // named.
    for (const Case& c : cases) EXPECT_EQ(probe(c.nodes), c.expected) << c.what;
}

TEST(GpuRenderNode, AMissingSysfsFolderMeansNone) {
    // Folders that don't exist must give false rather than an error.
    EXPECT_FALSE(has_hardware_render_node("/nonexistent/class/drm", "/nonexistent/dri"));
}

}  // namespace
}  // namespace zumli
