/*
 * Exercises write_file_atomically in a temporary folder. A new file gets exactly the given bytes,
 * including an embedded NUL and several megabytes, with owner-only permissions. An existing file
 * or a symlink is replaced in place rather than written through, and failures return an errno
 * value. After each case names_in lists the folder, to show that no temporary file was left beside
 * the target.
 */
#include "core/platform/posix/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Names in the folder, so a test can tell that no temporary file was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that the listing compares equal to a fixed vector whatever order the directory
    // yields.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, WritesANewFileReadableByItsOwnerOnly) {
    TempDir dir;
    std::string content = "# Facture d’octobre\n";
    // A NUL in the middle shows the content is taken by its size, not as a C string; the 3 MiB
    // tail makes it large.
    content.push_back('\0');
    content += std::string(3 * 1024 * 1024, 'x');
    ASSERT_EQ(write_file_atomically(dir / "export.md", content), 0);
    EXPECT_EQ(read_file(dir / "export.md"), content);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "export.md").c_str(), &info), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.md"});
}

TEST(AtomicWrite, ReplacesAFileAndALinkWithoutFollowingIt) {
    TempDir dir;
    // The old content is longer than the new, so a leftover tail would show if the file were
    // rewritten without truncation.
    write_file(dir / "old.json", "ancien contenu, plus long que le nouveau");
    ASSERT_EQ(write_file_atomically(dir / "old.json", "{}"), 0);
    EXPECT_EQ(read_file(dir / "old.json"), "{}");

    write_file(dir / "elsewhere", "intact");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    ASSERT_EQ(write_file_atomically(dir / "link", "nouveau"), 0);
    // The link itself becomes a regular file, while the file it pointed to keeps its content.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "link"), "nouveau");
    EXPECT_EQ(read_file(dir / "elsewhere"), "intact");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "link", "old.json"}));
}

TEST(AtomicWrite, FailsWithTheCauseAndLeavesNothingBehind) {
    TempDir dir;
    EXPECT_EQ(write_file_atomically(dir / "missing" / "a.md", "x"), ENOENT);

    fs::create_directory(dir / "folder");
    write_file(dir / "folder" / "kept", "k");
    // Writing over a directory must fail with some error, not a specific one, and leave what the
    // directory holds untouched.
    EXPECT_NE(write_file_atomically(dir / "folder", "x"), 0);
    EXPECT_EQ(read_file(dir / "folder" / "kept"), "k");

    // dir / "" ends with a separator, so the target is the folder itself and EISDIR is expected.
    EXPECT_EQ(write_file_atomically(dir / "", "x"), EISDIR);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace zumli
