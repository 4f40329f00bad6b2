/*
 * Tests the workspace file tools (listing, reading, writing, editing, making folders and deleting)
 * by calling each one with a work-folder root and a relative path. Each tool returns an Outcome
 * that holds either a JSON value or an error text. A fixture gives every test a fresh temporary
 * folder plus helpers that build files inside it, so each check looks at real disk state after a
 * call. The tests pin down several behaviours: listing order and its cap, the byte and character
 * limits of reads, line-ending handling in edits, writes and edits that replace the file rather
 * than rewrite it, and deletion that removes links as links and refuses the work folder itself.
 * The last test goes through the command table to check how arguments are decoded.
 */
#include "core/workspace/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>

#include "core/common/system_error.h"
#include "core/workspace/resolve_in_root.h"
#include "tests/support/command_calls.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for every test, so each test starts with its own empty temporary
// folder.
class FileTools : public ::testing::Test {
  protected:
    std::string root() const { return dir_.path().string(); }
    // u8path makes the UTF-8 test names below land on disk as those same bytes.
    fs::path at(const std::string& name) const { return dir_.path() / fs::u8path(name); }
    // Parent folders are created first so that nested names such as "scripts/x" can be written
    // directly.
    void file(const std::string& name, const std::string& bytes) const {
        fs::create_directories(at(name).parent_path());
        test::write_file(at(name), bytes);
    }
    // Returns the entry names in the order fs_list gives them. It uses EXPECT rather than ASSERT
    // because gtest's ASSERT macros only work in functions returning void.
    std::vector<std::string> listed_names(const std::string& path) const {
        const Outcome listing = fs_list(root(), path);
        EXPECT_TRUE(listing.ok()) << listing.error();
        std::vector<std::string> names;
        for (const auto& entry : listing.value()) names.push_back(entry["name"].get<std::string>());
        return names;
    }

    test::TempDir dir_;
};

// Folders come before files. Within each group, names are compared after lower-casing. For
// example, "B2.txt" becomes "b2.txt" and sorts after "b.txt" because '.' (0x2E) is less than '2'
// (0x32).
TEST_F(FileTools, ListPutsFoldersFirstThenOrdersByFullyLowerCasedName) {
    fs::create_directory(at("Z"));
    fs::create_directory(at("A"));
    for (const char* name : {"b.txt", "a.txt", "B2.txt"}) file(name, "x");
    EXPECT_EQ(listed_names("."), (std::vector<std::string>{"A", "Z", "a.txt", "b.txt", "B2.txt"}));

    // Accented and non-Latin capitals sort as their lower-case forms, compared byte by byte.
    fs::create_directory(at("scripts"));
    // "ΟΔΟΣ" comes out before "οδοςz", which fits its last capital lower-casing to the final sigma
    // ς (bytes CF 82). That makes it a shorter prefix of "οδοςz". The medial σ (CF 83) then puts
    // "οδοσ" last among the three.
    for (const char* name : {"Ωmega", "b.txt", "Éclair.txt", "éa.txt", "Zeta.txt", "ÖL", "αlpha", "İstanbul",
                             "ΟΔΟΣ", "οδοσ", "οδοςz"}) {
        file(std::string("scripts/") + name, "");
    }
    EXPECT_EQ(listed_names("scripts"),
              (std::vector<std::string>{"b.txt", "İstanbul", "Zeta.txt", "éa.txt", "Éclair.txt", "ÖL",
                                        "αlpha", "ΟΔΟΣ", "οδοςz", "οδοσ", "Ωmega"}));
}

// Names that lower-case to the same text must keep the order the directory stream gave them, so
// the sort has to be stable.
TEST_F(FileTools, ListKeepsTheEnumerationOrderOfNamesThatLowerCaseAlike) {
    for (const char* name : {"readme", "README", "ReadMe", "rEADME"}) file(std::string("same/") + name, "");
    std::vector<std::string> enumerated;
    // readdir is the reference for the raw enumeration order that the listing is compared against.
    DIR* stream = ::opendir(at("same").c_str());
    ASSERT_NE(stream, nullptr);
    while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            enumerated.emplace_back(entry->d_name);
        }
    }
    ::closedir(stream);
    EXPECT_EQ(listed_names("same"), enumerated);
}

// The listing has 460 entries: 450 files and 10 folders. Because folders are sorted first and the
// cap of 300 applies afterwards, all 10 folders survive. Only files beyond the first 290 after
// sorting are dropped.
TEST_F(FileTools, ListCapsAtThreeHundredAfterSorting) {
    for (int i = 0; i < 450; ++i) file("many/f" + std::to_string(i), "");
    for (int i = 0; i < 10; ++i) fs::create_directory(at("many/zdir" + std::to_string(i)));
    const Outcome listing = fs_list(root(), "many");
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value().size(), 300U);
    for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ(listing.value()[i]["dir"].get<bool>(), i < 10) << i;
    // The order is plain string order, not numeric: "f1" is a prefix of "f10", so f0, f1, f10 come
    // in that order.
    EXPECT_EQ(listing.value()[10]["name"], "f0");
    EXPECT_EQ(listing.value()[11]["name"], "f1");
    EXPECT_EQ(listing.value()[12]["name"], "f10");
}

// A link is reported as a non-folder even when it points at a folder. Folders and links report
// size 0.
TEST_F(FileTools, ListEntriesReportSizesAndLinksAsNonFolders) {
    file("d/real/inner.txt", "12345");
    fs::create_directory_symlink("real", at("d/link"));
    fs::create_symlink("nowhere", at("d/dangling"));
    const Outcome listing = fs_list(root(), "d");
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing.value().dump(),
              R"([{"name":"real","dir":true,"size":0},{"name":"dangling","dir":false,"size":0},)"
              R"({"name":"link","dir":false,"size":0}])");
    // Listing through the link lists its target.
    EXPECT_EQ(fs_list(root(), "d/link").value().dump(), R"([{"name":"inner.txt","dir":false,"size":5}])");
    // Each failure case maps to the standard errno text: a file gives ENOTDIR, and both a missing
    // path and a dangling link give ENOENT.
    EXPECT_EQ(fs_list(root(), "d/real/inner.txt").error(), system_error_text(ENOTDIR));
    EXPECT_EQ(fs_list(root(), "d/missing").error(), system_error_text(ENOENT));
    // Listing follows the link, so a dangling link reports the same error as a missing path.
    EXPECT_EQ(fs_list(root(), "d/dangling").error(), system_error_text(ENOENT));
    fs::create_directory(at("empty"));
    EXPECT_EQ(fs_list(root(), "empty").value().dump(), "[]");
}

// The byte 0xE9 alone is invalid UTF-8. It is shown as U+FFFD instead of failing the listing.
TEST_F(FileTools, ListShowsNamesThatAreNotUtf8Leniently) {
    file("odd/caf\xE9.txt", "");
    EXPECT_EQ(listed_names("odd"), std::vector<std::string>{"caf\uFFFD.txt"});
}

// Size limit: exactly 5,000,000 bytes is accepted, and one more byte is refused. A zero byte makes
// the file binary only within the first 8000 bytes, so index 7999 counts and index 8000 does not.
TEST_F(FileTools, ReadLimitsAtTheirExactBoundaries) {
    file("empty.txt", "");
    file("max.txt", std::string(5'000'000, 'a'));
    file("over.txt", std::string(5'000'001, 'a'));
    std::string late_zero(9000, 'x');
    late_zero[8000] = '\0';
    std::string early_zero(9000, 'x');
    early_zero[7999] = '\0';
    file("late_zero.txt", late_zero);
    file("early_zero.txt", early_zero);
    file("tiny_zero.bin", std::string("a\0", 2));
    std::string chars_max;
    // 60,000 "é" characters are 120,000 bytes yet come back whole, so the cut counts characters,
    // not bytes. Adding "€" makes 60,001 characters, and the text is cut with the marker.
    for (int i = 0; i < 60'000; ++i) chars_max += "é";
    file("chars_max.txt", chars_max);
    file("chars_over.txt", chars_max + "€");
    file("latin1.txt", "caf\xE9 cr\xE8me");
    file("bom.txt", "\xEF\xBB\xBFhi");

    EXPECT_EQ(fs_read(root(), "empty.txt").value(), "");
    EXPECT_EQ(fs_read(root(), "max.txt").value(), std::string(60'000, 'a') + std::string(kReadCutMarker));
    EXPECT_EQ(fs_read(root(), "over.txt").error(), kReadTooLarge);
    EXPECT_EQ(fs_read(root(), "late_zero.txt").value(), late_zero);
    EXPECT_EQ(fs_read(root(), "early_zero.txt").error(), kReadBinary);
    EXPECT_EQ(fs_read(root(), "tiny_zero.bin").error(), kReadBinary);
    EXPECT_EQ(fs_read(root(), "chars_max.txt").value(), chars_max);
    EXPECT_EQ(fs_read(root(), "chars_over.txt").value(), chars_max + std::string(kReadCutMarker));
    // Each Latin-1 byte that is not valid UTF-8 becomes one U+FFFD. A UTF-8 byte-order mark is
    // kept as the character U+FEFF.
    EXPECT_EQ(fs_read(root(), "latin1.txt").value(), "caf\uFFFD cr\uFFFDme");
    EXPECT_EQ(fs_read(root(), "bom.txt").value(), "\uFEFFhi");
}

TEST_F(FileTools, ReadFailures) {
    fs::create_directory(at("folder"));
    fs::create_symlink("missing.txt", at("dangling"));
    EXPECT_EQ(fs_read(root(), "folder").error(), kReadIsFolder);
    EXPECT_EQ(fs_read(root(), ".").error(), kReadIsFolder);
    EXPECT_EQ(fs_read(root(), "nope.txt").error(), system_error_text(ENOENT));
    EXPECT_EQ(fs_read(root(), "dangling").error(), system_error_text(ENOENT));
    // A path climbing out of the root is refused with the work-folder message instead of an errno
    // text.
    EXPECT_EQ(fs_read(root(), "../x").error(), "Accès refusé : chemin en dehors du dossier de travail.");
}

// Reading a FIFO must return empty at once instead of waiting for a writer.
TEST_F(FileTools, ReadOfAFifoDoesNotBlock) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(fs_read(root(), "pipe").value(), "");
    // Writing replaces a FIFO by a file instead of waiting for a reader.
    EXPECT_TRUE(fs_write(root(), "pipe", "x").ok());
    EXPECT_TRUE(fs::is_regular_file(at("pipe")));
    EXPECT_EQ(test::read_file(at("pipe")), "x");
}

// The write returns null. Later checks show that it truncates (a shorter write leaves only
// "short") and that it trims surrounding whitespace from the path.
TEST_F(FileTools, WriteCreatesParentsAndWritesTheExactBytes) {
    EXPECT_TRUE(fs_write(root(), "a/b/c.txt", "l1\r\nl2\n\xEF\xBB\xBF").value().is_null());
    EXPECT_EQ(test::read_file(at("a/b/c.txt")), "l1\r\nl2\n\xEF\xBB\xBF");
    EXPECT_TRUE(fs_write(root(), "a/b/c.txt", "short").ok());
    EXPECT_EQ(test::read_file(at("a/b/c.txt")), "short");
    EXPECT_TRUE(fs_write(root(), "  a/empty.txt\n", "").ok());
    EXPECT_TRUE(fs::exists(at("a/empty.txt")));
    EXPECT_EQ(fs::file_size(at("a/empty.txt")), 0U);
}

// The root, given as "." or as an empty path, and any folder with or without a trailing slash, all
// give the folder error.
TEST_F(FileTools, WriteFailures) {
    fs::create_directory(at("folder"));
    file("plain.txt", "p");
    for (const char* path : {".", "", "folder", "folder/"}) {
        EXPECT_EQ(fs_write(root(), path, "x").error(), kWriteIsFolder) << path;
    }
    // A file standing where a parent folder would go gives EEXIST, and that file keeps its
    // content.
    EXPECT_EQ(fs_write(root(), "plain.txt/x", "x").error(), system_error_text(EEXIST));
    EXPECT_EQ(test::read_file(at("plain.txt")), "p");
}

// Each case rewrites edit.txt before editing it. The expected text shows that matching and
// replacement follow the file's line ending. In the first case, "l2\nl3" matches "l2\r\nl3" and
// "x\ny" is written as "x\r\ny".
TEST_F(FileTools, EditReplacesTheSingleOccurrenceAndKeepsLineEndingsUniform) {
    struct Case {
        std::string before, old, replacement, after;
    };
    const std::vector<Case> cases = {
        {"l1\r\nl2\r\nl3\n", "l2\nl3", "x\ny",
         "l1\r\nx\r\ny\r\n"},                      // a CRLF file matches LF text, stays CRLF
        {"a\nb\n", "a\r\nb", "c\r\nd", "c\nd\n"},  // an LF file takes CRLF text as LF
        {"aaa", "aa", "b", "ba"},                  // occurrences do not overlap
        {"same text", "text", "text", "same text"},
        {"a\rb\r\n", "a\rb", "z", "z\r\n"},  // a lone CR stays a CR
        {"héllo wörld", "wörld", "monde", "héllo monde"},
    };
    for (const Case& c : cases) {
        file("edit.txt", c.before);
        const Outcome outcome = fs_edit(root(), "edit.txt", c.old, c.replacement);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(outcome.value(), "Modification appliquée.");
        EXPECT_EQ(test::read_file(at("edit.txt")), c.after) << c.before;
    }
}

// Each refused edit is checked to leave the file's bytes exactly as they were.
TEST_F(FileTools, EditFailuresLeaveTheFileAlone) {
    file("edit.txt", "one two two three");
    file("many.txt", std::string(12, 'x'));
    file("latin1.txt", "caf\xE9");
    EXPECT_EQ(fs_edit(root(), "edit.txt", "four", "4").error(),
              "Texte à remplacer introuvable (il doit correspondre exactement). Relis le fichier.");
    EXPECT_EQ(fs_edit(root(), "edit.txt", "two", "2").error(),
              "2 occurrences trouvées : ajoute du contexte autour pour cibler une seule.");
    EXPECT_EQ(fs_edit(root(), "many.txt", "x", "y").error(),
              "12 occurrences trouvées : ajoute du contexte autour pour cibler une seule.");
    // Unlike a read, an edit does not repair invalid UTF-8. It fails with a decoding error.
    EXPECT_EQ(fs_edit(root(), "latin1.txt", "caf", "tea").error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(fs_edit(root(), "missing.txt", "a", "b").error(), system_error_text(ENOENT));
    // For ".", edit reports EISDIR, whereas read gives its own folder message.
    EXPECT_EQ(fs_edit(root(), ".", "a", "b").error(), system_error_text(EISDIR));
    // The empty excerpt is refused before the path is even looked at.
    EXPECT_EQ(fs_edit(root(), "../outside", "", "b").error(), "`old` ne peut pas être vide.");
    // The empty-excerpt check comes first even when the root itself does not exist.
    EXPECT_EQ(fs_edit("/nonexistent-work-folder", "x", "", "b").error(), "`old` ne peut pas être vide.");
    EXPECT_EQ(test::read_file(at("edit.txt")), "one two two three");
    EXPECT_EQ(test::read_file(at("latin1.txt")), "caf\xE9");
}

// mkdir creates every missing level. It succeeds again on a folder that already exists, including
// the root. It fails with EEXIST when a file is in the way.
TEST_F(FileTools, MkdirMakesTheWholeChainAndAcceptsWhatExists) {
    EXPECT_TRUE(fs_mkdir(root(), "x/y/z").value().is_null());
    EXPECT_TRUE(fs::is_directory(at("x/y/z")));
    EXPECT_TRUE(fs_mkdir(root(), "x/y/z").ok());
    EXPECT_TRUE(fs_mkdir(root(), ".").ok());
    file("plain.txt", "");
    EXPECT_EQ(fs_mkdir(root(), "plain.txt").error(), system_error_text(EEXIST));
    EXPECT_EQ(fs_mkdir(root(), "plain.txt/sub").error(), system_error_text(EEXIST));
}

// Every spelling of the root is refused: relative, empty, padded with spaces, absolute, or with a
// trailing slash.
TEST_F(FileTools, DeleteRemovesFilesAndTreesButNeverTheWorkFolder) {
    for (const std::string& path :
         {std::string("."), std::string(""), std::string(" ./ "), root(), root() + "/"}) {
        EXPECT_EQ(fs_delete(root(), path).error(), "Impossible de supprimer le dossier de travail lui-même.")
            << path;
    }
    file("ro.txt", "r");
    // On POSIX, removing an entry depends on the folder's permissions, so a read-only file is
    // still deleted.
    fs::permissions(at("ro.txt"), fs::perms::owner_read);
    EXPECT_TRUE(fs_delete(root(), "ro.txt").value().is_null());
    EXPECT_FALSE(fs::exists(at("ro.txt")));
    EXPECT_EQ(fs_delete(root(), "ro.txt").error(), system_error_text(ENOENT));
}

// Deleting the tree must unlink the links it contains without descending into them. Files behind
// the links, both outside the root and elsewhere inside it, must remain.
TEST_F(FileTools, RecursiveDeleteRemovesLinksAsLinks) {
    // A second temporary folder stands for the rest of the disk.
    const test::TempDir elsewhere;
    test::write_file(elsewhere.path() / "keep.txt", "k");
    file("tree/a/b/c.txt", "c");
    file("tree/a/d.txt", "d");
    file("kept/e.txt", "e");
    fs::create_directory_symlink(elsewhere.path(), at("tree/a/to_elsewhere"));
    fs::create_directory_symlink("../../kept", at("tree/a/to_kept"));
    fs::create_symlink("missing", at("tree/dangling"));
    EXPECT_TRUE(fs_delete(root(), "tree").ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("tree"))));
    EXPECT_EQ(test::read_file(elsewhere.path() / "keep.txt"), "k");
    EXPECT_EQ(test::read_file(at("kept/e.txt")), "e");
}

// A tree far deeper than the descriptors the process may hold (as a command could make one) is removed.
TEST_F(FileTools, DeleteRemovesATreeDeeperThanTheDescriptorLimit) {
    // 3000 levels is far more than the 256 descriptors allowed below, so deletion cannot keep one
    // descriptor open per level.
    constexpr int kDepth = 3000;
    int folder = ::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(::mkdirat(folder, "deep", 0700), 0);
    for (int level = 0; level < kDepth; ++level) {
        // Each level is opened relative to the previous descriptor, and that descriptor is then
        // closed. No call needs the whole path, and only one descriptor is held at a time.
        const int next = ::openat(folder, level == 0 ? "deep" : "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(next, 0);
        folder = next;
        ASSERT_EQ(::mkdirat(folder, "d", 0700), 0);
        // A file every seventh level means deletion must handle files mixed into the chain, not
        // just empty folders.
        if (level % 7 == 0) {
            ASSERT_EQ(::close(::openat(folder, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        }
    }
    ::close(folder);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const Outcome deleted = fs_delete(root(), "deep");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(deleted.ok()) << deleted.error();
    // The root is empty afterwards, which shows that every level and file went.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(FileTools, DeleteOfALinkRemovesTheLinkWhereverItPoints) {
    const test::TempDir elsewhere;
    test::write_file(elsewhere.path() / "keep.txt", "k");
    file("real/f.txt", "f");
    fs::create_directory_symlink("real", at("alias"));
    fs::create_directories(at("sub"));
    fs::create_directory_symlink(elsewhere.path(), at("sub/out"));
    fs::create_symlink(elsewhere.path() / "keep.txt", at("file_out"));
    // " file_out " checks that trimming also applies to delete. Links into and out of the root are
    // all removed as links.
    for (const char* link : {"alias", "sub/out", " file_out "}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(fs_delete(root(), link).ok());
    }
    for (const char* link : {"alias", "sub/out", "file_out"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(at(link))));
    EXPECT_EQ(test::read_file(at("real/f.txt")), "f");
    EXPECT_EQ(test::read_file(elsewhere.path() / "keep.txt"), "k");
    // Through a link to the outside, a name is still refused.
    fs::create_directory_symlink(elsewhere.path(), at("out"));
    // A path reaching through a link that points outside the root is refused, and the target file
    // stays.
    EXPECT_EQ(fs_delete(root(), "out/keep.txt").error(), kOutsideWorkFolder);
    EXPECT_EQ(test::read_file(elsewhere.path() / "keep.txt"), "k");
}

// The size is looked at before anything is read: a huge sparse file costs no memory to refuse.
TEST_F(FileTools, EditRefusesAFileAboveTheReadLimitLikeARead) {
    // resize_file makes sparse files, so 6 << 30 (6 GiB) costs no disk space. The needle sits at
    // offset 0 in every size.
    for (const auto& [size, ok] :
         {std::pair{5'000'000ULL, true}, {5'000'001ULL, false}, {6ULL << 30, false}}) {
        test::write_file(at("big.txt"), "needle");
        fs::resize_file(at("big.txt"), size);
        const Outcome edited = fs_edit(root(), "big.txt", "needle", "pin");
        if (ok) {
            EXPECT_TRUE(edited.ok()) << edited.error();
        } else {
            // A refused edit leaves the file at its resized length.
            EXPECT_EQ(edited.error(), "Fichier trop volumineux (> 5 Mo).") << size;
            EXPECT_EQ(fs::file_size(at("big.txt")), size);
        }
    }
}

TEST_F(FileTools, WriteAndEditReplaceTheFileSoAHardLinkElsewhereKeepsItsContent) {
    const test::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.txt";
    test::write_file(outside, "secret S");
    std::error_code same_device;
    // The error_code overload keeps a cross-device failure from throwing, so the test can skip
    // instead.
    fs::create_hard_link(outside, at("hl"), same_device);
    if (same_device) GTEST_SKIP() << "the temporary folders are on different file systems";
    // The inode is shared, so these bits (0740) also apply to the outside file. After the edit,
    // they must be carried over to the new file.
    fs::permissions(at("hl"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                  fs::perms::group_read);

    EXPECT_TRUE(fs_edit(root(), "hl", "S", "T").ok());
    EXPECT_EQ(test::read_file(at("hl")), "secret T");
    // The outside file still reads "secret S", which shows the edit wrote a new file instead of
    // writing through the shared inode.
    EXPECT_EQ(test::read_file(outside), "secret S");
    // The permission bits stay those of the file replaced.
    EXPECT_EQ(fs::status(at("hl")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);

    fs::remove(at("hl"));
    // A new hard link is made so the write is tested on a shared inode again.
    fs::create_hard_link(outside, at("hl"));
    EXPECT_TRUE(fs_write(root(), "hl", "new").ok());
    EXPECT_EQ(test::read_file(at("hl")), "new");
    EXPECT_EQ(test::read_file(outside), "secret S");
    // A link count of 1 shows that "hl" no longer names the outside inode.
    EXPECT_EQ(fs::hard_link_count(outside), 1U);
    // Nothing but the written file is left in the folder.
    EXPECT_EQ(listed_names("."), std::vector<std::string>{"hl"});
}

// The table is built once, with a default configuration, and reused by every call. start and
// finish run one command and return its Outcome.
Outcome invoke(const std::string& name, const json& args) {
    static const CommandTable table = build_command_table(CoreConfig{});
    test::RecordingChannels channels;  // none of these commands takes a channel
    auto done = test::start(table, name, args, channels);
    return test::finish(done);
}

TEST_F(FileTools, CommandTableDecodesArgumentsInOrderBeforeAnythingRuns) {
    // The missing "content" argument is reported by name, and nothing is written to disk.
    const Outcome missing_content = invoke("fs_write", {{"root", root()}, {"path", "w.txt"}});
    EXPECT_NE(missing_content.error().find("« content »"), std::string::npos) << missing_content.error();
    EXPECT_FALSE(fs::exists(at("w.txt")));
    // Both "root" and "path" are wrong, but only "root" is required in the message, which shows
    // arguments are checked in order.
    const Outcome both_bad = invoke("fs_edit", {{"root", 1}, {"path", 2}});
    EXPECT_NE(both_bad.error().find("« root »"), std::string::npos) << both_bad.error();
    EXPECT_NE(invoke("fs_edit", {{"root", root()}, {"path", "x"}, {"old", "a"}}).error().find("« new »"),
              std::string::npos);

    EXPECT_TRUE(invoke("fs_write", {{"root", root()}, {"path", "w.txt"}, {"content", "hé"}}).ok());
    EXPECT_EQ(invoke("fs_read", {{"root", root()}, {"path", "w.txt"}}).value(), "hé");
    EXPECT_EQ(invoke("fs_edit", {{"root", root()}, {"path", "w.txt"}, {"old", "é"}, {"new", "o"}}).value(),
              "Modification appliquée.");
    EXPECT_TRUE(invoke("fs_mkdir", {{"root", root()}, {"path", "d"}}).ok());
    // The unknown "extra" argument is ignored, and an empty path lists the root. w.txt has size 2
    // because "hé" (3 bytes) became "ho" after the edit.
    EXPECT_EQ(invoke("fs_list", {{"root", root()}, {"path", ""}, {"extra", true}}).value().dump(),
              R"([{"name":"d","dir":true,"size":0},{"name":"w.txt","dir":false,"size":2}])");
    EXPECT_TRUE(invoke("fs_delete", {{"root", root()}, {"path", "w.txt"}}).ok());
    EXPECT_FALSE(fs::exists(at("w.txt")));
}

}  // namespace
}  // namespace zumli
