/*
 * Tests the resolver that confines a requested path to a work folder, and the file commands built
 * on it. A Universe fixture builds a temporary tree: the work folder, a sibling whose name starts
 * the same way, an outside folder, and links of many kinds. Each path case is resolved, then run
 * through each file command on a fresh tree. After each run, a snapshot of everything outside the
 * work folder must be unchanged. Other tests cover links swapped in after resolution, bad work
 * folders, unreadable folders, length limits and Unicode white-space trimming.
 */
#include "core/workspace/resolve_in_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "core/common/system_error.h"
#include "core/workspace/file_tools.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

// universe/
//   work/            the work folder: a.txt, sub/inner.txt and links of every kind
//   workshop/a       a sibling whose name starts like the work folder's
//   outside/secret.txt
class Universe {
  public:
    // Escapes are spread across link kinds: link_out is a relative hop to outside, and up reaches
    // the parent. chain1 only escapes on its second hop, through chain2's absolute target. The
    // dangling links, self and the self-referencing loop have no usable end or one that stays put.
    Universe() {
        fs::create_directories(work() / "sub");
        fs::create_directories(base() / "workshop");
        fs::create_directories(outside());
        test::write_file(work() / "a.txt", "A");
        test::write_file(work() / "sub" / "inner.txt", "I");
        test::write_file(base() / "workshop" / "a", "W");
        test::write_file(outside() / "secret.txt", "S");
        fs::create_directory_symlink("../outside", work() / "link_out");
        fs::create_directory_symlink("sub", work() / "link_in");
        fs::create_symlink("../outside/new.txt", work() / "dangling");
        fs::create_symlink("missing_inside.txt", work() / "dangling_in");
        fs::create_symlink("chain2", work() / "chain1");
        fs::create_symlink((outside() / "secret.txt").string(), work() / "chain2");
        fs::create_directory_symlink("..", work() / "up");
        fs::create_directory_symlink(".", work() / "self");
        fs::create_symlink("loop", work() / "loop");
    }
    fs::path base() const { return dir_.path(); }
    fs::path work() const { return base() / "work"; }
    fs::path outside() const { return base() / "outside"; }

    // Everything outside the work folder: names, kinds, sizes, contents and link targets.
    std::map<std::string, std::string> outside_snapshot() const {
        std::map<std::string, std::string> snapshot;
        // The walk starts at base rather than outside, so anything a command wrongly creates
        // beside the work folder also appears in the snapshot.
        for (auto it = fs::recursive_directory_iterator(base()); it != fs::recursive_directory_iterator();
             ++it) {
            const fs::path relative = fs::relative(it->path(), base());
            // The whole first component is compared, so workshop is still recorded; only the work
            // subtree is skipped, and its contents may change freely.
            if (*relative.begin() == "work") {
                it.disable_recursion_pending();
                continue;
            }
            std::string description;
            // The link test comes first because directory_entry::is_directory follows links;
            // recording the target text catches a retargeted link without following it.
            if (it->is_symlink()) {
                description = "link:" + fs::read_symlink(it->path()).string();
            } else if (it->is_directory()) {
                description = "dir";
            } else {
                description = "file:" + test::read_file(it->path());
            }
            snapshot[relative.string()] = description;
        }
        return snapshot;
    }

  private:
    test::TempDir dir_;
};

std::string canonical_text(const fs::path& path) {
    // canonical resolves every link on the way, so a temporary folder reached through a linked
    // ancestor still compares equal to the resolver's root.
    return fs::canonical(path).string();
}

TEST(ResolveInRoot, ConfinesEveryPathAndNothingOutsideIsEverTouched) {
    const std::string denied(kOutsideWorkFolder);
    struct Case {
        std::string path;  // "@" stands for the work folder's absolute path, "^" for its parent
        std::optional<std::string> target;  // below the canonical work folder ("" is the folder itself)
        std::string error;                  // when no target
    };
    // Cases include "../work/a.txt", which leaves and re-enters the folder and is accepted, and
    // "^/workshop/a", which shares the folder's text prefix and is refused.
    const std::vector<Case> cases = {
        {"", "", ""},
        {".", "", ""},
        {"./", "", ""},
        {" . ", "", ""},
        {"\t\u00a0\u3000.\u2029\u0085", "", ""},
        {"\u200b", "\u200b", ""},  // not White_Space: a name
        {"sub/..", "", ""},
        {"sub/../../x", std::nullopt, denied},
        {"..", std::nullopt, denied},
        {"../work/a.txt", "a.txt", ""},
        {"a/b/c.txt", "a/b/c.txt", ""},
        {"sub//./inner.txt", "sub/inner.txt", ""},
        {"@/a.txt", "a.txt", ""},
        {"@//sub/../sub/inner.txt", "sub/inner.txt", ""},
        {"@", "", ""},
        {"/etc/passwd", std::nullopt, denied},
        {"/", std::nullopt, denied},
        {"^/workshop/a", std::nullopt, denied},
        {"^/work", "", ""},
        {"^/outside/secret.txt", std::nullopt, denied},
        {"link_out", std::nullopt, denied},
        {"link_out/secret.txt", std::nullopt, denied},
        {"link_out/new/deeper.txt", std::nullopt, denied},
        {"link_in/inner.txt", "sub/inner.txt", ""},
        {"link_in", "sub", ""},
        {"chain1", std::nullopt, denied},
        {"up", std::nullopt, denied},
        {"up/outside", std::nullopt, denied},
        {"up/work/a.txt", "a.txt", ""},
        {"self/self/sub", "sub", ""},
        {"dangling", "dangling", ""},        // a link whose target is missing counts as missing
        {"dangling_in", "dangling_in", ""},  // likewise
        {"loop", "loop", ""},
        {"a.txt/x", "a.txt/x", ""},
        {"%TEMP%/x", "%TEMP%/x", ""},
        {"~/x", "~/x", ""},
        {"name. /b", "name. /b", ""},
        {std::string("a\0b", 3), std::nullopt, std::string(kInvalidPath)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE("path: " + c.path);
        // Every command runs on a fresh universe, so each one's effect is seen alone.
        std::string path;
        // The resolve pass runs no command, so its outcome keeps the success value set below and
        // only the resolution checks apply.
        for (const auto& act : std::vector<std::string>{"resolve", "write", "mkdir", "delete", "edit"}) {
            SCOPED_TRACE(act);
            const Universe u;
            const std::string root = u.work().string();
            path = c.path;
            // For example, "@/a.txt" with root R becomes R + "/a.txt", and "^/work" becomes the
            // parent's path + "/work", which resolves back to the folder itself.
            if (path.rfind('@', 0) == 0) path = root + path.substr(1);
            if (path.rfind('^', 0) == 0) path = u.base().string() + path.substr(1);
            const auto before = u.outside_snapshot();

            const Resolution r = resolve_in_root(root, path);
            if (c.target) {
                ASSERT_TRUE(r.ok()) << r.error;
                EXPECT_EQ(r.root, canonical_text(u.work()));
                // Accepted targets are built on the canonical root: "sub//./inner.txt" is expected
                // as root + "/sub/inner.txt", and "" as the root alone.
                EXPECT_EQ(r.target, c.target->empty() ? r.root : r.root + "/" + *c.target);
            } else {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error, c.error);
            }

            // A link named last is deleted as a link, wherever it points.
            const bool link_deleted = act == "delete" && !c.target && c.path.find('/') == std::string::npos &&
                                      fs::is_symlink(fs::symlink_status(u.work() / c.path));
            Outcome outcome = Outcome::success();
            if (act == "write") outcome = fs_write(root, path, "X");
            if (act == "mkdir") outcome = fs_mkdir(root, path);
            if (act == "delete") outcome = fs_delete(root, path);
            if (act == "edit") outcome = fs_edit(root, path, "S", "T");
            // This covers refused single names that are links, such as link_out, chain1 or up; the
            // outside snapshot check below proves their targets survive.
            if (link_deleted) {
                EXPECT_TRUE(outcome.ok()) << outcome.error();
                EXPECT_FALSE(fs::exists(fs::symlink_status(u.work() / c.path)));
            } else if (!c.target && act != "resolve") {
                EXPECT_FALSE(outcome.ok());
                EXPECT_EQ(outcome.error(), c.error);
            }
            // This holds after successful commands too, so a write through link_in must land
            // inside sub and never outside.
            EXPECT_EQ(u.outside_snapshot(), before);
            if (act == "write" && outcome.ok()) {
                // The file is read at the target resolved before the write, so "link_in/inner.txt"
                // must have rewritten sub/inner.txt.
                EXPECT_EQ(test::read_file(r.target), "X");
            }
        }
    }
}

TEST(ResolveInRoot, LinksAreNeverFollowedAtUseTimeOutOfTheFolder) {
    const Universe u;
    const std::string root = u.work().string();
    // The dangling link names a file outside: writing through it must not create that file.
    const Outcome write = fs_write(root, "dangling", "X");
    ASSERT_FALSE(write.ok());
    // ENOENT shows the write treated the missing end as missing rather than creating it through
    // the link.
    EXPECT_EQ(write.error(), system_error_text(ENOENT));
    EXPECT_FALSE(fs::exists(fs::symlink_status(u.outside() / "new.txt")));
    // Deleting a link removes the link, never what it points to.
    EXPECT_TRUE(fs_delete(root, "dangling").ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(u.work() / "dangling")));

    // A folder swapped for a link to the outside after resolution: the walk refuses to pass through it.
    const Resolution r = resolve_in_root(root, "swap/file.txt");
    ASSERT_TRUE(r.ok());
    fs::create_directory_symlink("../outside", u.work() / "swap");
    EXPECT_FALSE(fs_write(root, "swap/file.txt", "X").ok());
    EXPECT_FALSE(fs::exists(u.outside() / "file.txt"));
}

TEST(ResolveInRoot, WorkFolderFailures) {
    const Universe u;
    const std::string missing_text = std::string(kInvalidWorkFolderPrefix) + system_error_text(ENOENT);
    // A missing work folder is reported with the folder prefix and the system's ENOENT text; an
    // empty root gives the same text.
    EXPECT_EQ(resolve_in_root((u.base() / "nope").string(), "a").error, missing_text);
    EXPECT_EQ(resolve_in_root("", ".").error, missing_text);
    // An embedded NUL cannot reach the system as a path, so it is reported as EINVAL under the
    // same prefix.
    EXPECT_EQ(resolve_in_root(std::string("a\0b", 3), ".").error,
              std::string(kInvalidWorkFolderPrefix) + system_error_text(EINVAL));
    for (const auto& act : {fs_list, fs_read, fs_mkdir, fs_delete}) {
        EXPECT_EQ(act((u.base() / "nope").string(), "a").error(), missing_text);
    }

    // A relative work folder is taken from the current directory; the root is not trimmed.
    const std::string relative = fs::relative(u.work(), fs::current_path()).string();
    const Resolution r = resolve_in_root(relative, "a.txt");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.target, canonical_text(u.work() / "a.txt"));
    // The trailing space names a different folder that does not exist, which shows the root is
    // taken verbatim.
    EXPECT_FALSE(resolve_in_root(u.work().string() + " ", ".").ok());

    // The work folder through a link is its canonical form.
    fs::create_directory_symlink(u.work(), u.base() / "alias");
    const Resolution aliased = resolve_in_root((u.base() / "alias").string(), "sub");
    EXPECT_EQ(aliased.root, canonical_text(u.work()));
    // Both root and target come back through the real folder, never through alias.
    EXPECT_EQ(aliased.target, canonical_text(u.work() / "sub"));
}

TEST(ResolveInRoot, UnreadableAncestorStillResolvesAndTheOperationReportsTheSystemError) {
    // The superuser ignores the mode bits, so the locked folder would not block anything.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const Universe u;
    fs::create_directory(u.work() / "locked");
    fs::permissions(u.work() / "locked", fs::perms::none);
    // locked cannot be searched, so resolution stops at it as the deepest reachable ancestor and
    // still accepts x.txt below it.
    const Resolution r = resolve_in_root(u.work().string(), "locked/x.txt");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.target, canonical_text(u.work()) + "/locked/x.txt");
    EXPECT_EQ(fs_read(u.work().string(), "locked/x.txt").error(), system_error_text(EACCES));
}

TEST(ResolveInRoot, PathsLongerThanTheSystemLimitAreRefusedBeforeAnyWork) {
    const Universe u;
    const std::string root = u.work().string();
    // 2,048 missing names in 4,096 bytes: the deepest existing ancestor is the work folder itself.
    std::string at_limit;
    while (at_limit.size() < kPathMaxBytes) at_limit += "a/";
    ASSERT_EQ(at_limit.size(), kPathMaxBytes);
    const Resolution r = resolve_in_root(root, at_limit);
    ASSERT_TRUE(r.ok()) << r.error;
    // Each "a/" adds one name in two bytes, so the name count is half the byte length.
    EXPECT_EQ(names_below_root(r).size(), kPathMaxBytes / 2);

    for (const std::string& path :
         {at_limit + "a", std::string(50'000'000, 'a'), std::string(120'000, '/')}) {
        EXPECT_EQ(resolve_in_root(root, path).error, kInvalidPath);
        EXPECT_EQ(fs_write(root, path, "X").error(), kInvalidPath);
    }
    std::string many_names;
    // Sixty thousand two-byte names make 120,000 bytes, far over the limit, so the name count is
    // never reached.
    for (int i = 0; i < 60'000; ++i) many_names += "a/";
    EXPECT_EQ(resolve_in_root(root, many_names).error, kInvalidPath);
    EXPECT_EQ(fs_mkdir(root, many_names).error(), kInvalidPath);
}

TEST(TrimWhiteSpace, StripsEveryUnicodeWhiteSpaceCharacterAtBothEndsOnly) {
    const std::string all =
        "\t\n\v\f\r "
        "\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028"
        "\u2029\u202f\u205f\u3000";
    // Only the ends are stripped; the inner space between a and b stays.
    EXPECT_EQ(trim_white_space(all + "a b" + all), "a b");
    EXPECT_EQ(trim_white_space(all), "");
    // Zero width space and the byte order mark lack the White_Space property, so they count as
    // content.
    EXPECT_EQ(trim_white_space("\u200bx\ufeff"), "\u200bx\ufeff");
    EXPECT_EQ(trim_white_space("\xC0\xA0x"), "\xC0\xA0x");  // an overlong space is not a space
    EXPECT_EQ(trim_white_space("x\xE3\x80"), "x\xE3\x80");  // a cut sequence stays
}

}  // namespace
}  // namespace zumli
