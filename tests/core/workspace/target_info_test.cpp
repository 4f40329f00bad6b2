/*
 * Checks that fs_target resolves a path against a work folder and reports the canonical root, the
 * resolved full path, the kind of entry found there and its size, and that it refuses paths
 * leading out of the folder.
 */
#include "core/workspace/target_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/workspace/resolve_in_root.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

TEST(FsTarget, TellsTheFullPathAndWhatIsThere) {
    const test::TempDir dir;
    // The expected paths are built from the canonical root, because the temporary folder may
    // itself be reached through a symlink.
    const std::string root = fs::canonical(dir.path()).string();
    test::write_file(dir / "notes.txt", "12345");
    fs::create_directory(dir / "src");
    // The link target is relative, so "alias" resolves to notes.txt beside it; its case below
    // expects the target's path and its size of 5 bytes.
    fs::create_symlink("notes.txt", dir / "alias");
    struct Case {
        std::string path, full, kind;
        std::uint64_t size;
    };
    // Folders and missing entries report size 0. A missing path whose parent folders are missing
    // too is still reported, as "missing".
    const Case cases[] = {
        {"notes.txt", root + "/notes.txt", "file", 5},
        {"./src/../notes.txt", root + "/notes.txt", "file", 5},
        {"src", root + "/src", "folder", 0},
        {"src/new/deeper.txt", root + "/src/new/deeper.txt", "missing", 0},
        {"alias", root + "/notes.txt", "file", 5},
    };
    for (const Case& c : cases) {
        const Outcome outcome = fs_target(dir.path().string(), c.path);
        ASSERT_TRUE(outcome.ok()) << c.path << ": " << outcome.error();
        // Comparing the dumps of ordered_json values checks the key order as well as the contents.
        EXPECT_EQ(outcome.value().dump(),
                  ordered_json({{"root", root}, {"path", c.full}, {"kind", c.kind}, {"size", c.size}}).dump())
            << c.path;
    }
    // "../outside.txt" resolves above the folder, so the call must fail with kOutsideWorkFolder
    // instead of reporting a kind.
    EXPECT_EQ(fs_target(dir.path().string(), "../outside.txt").error(), kOutsideWorkFolder);
}

}  // namespace
}  // namespace zumli
