/*
 * Checks the settings file on disk: where its path comes from, that a save and a load give back
 * the same settings, that a save replaces the file by a rename with mode 0600 and leaves nothing
 * else behind, that a failed save keeps the old file, and that a file which cannot be used is
 * moved to settings.json.bad while the defaults apply. Each test works in its own TempDir, and
 * engine_address_acceptable is also checked on its own against a table of addresses.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

// XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise the file goes under
// HOME/.config, and a missing or relative HOME gives no path at all.
TEST(SettingsFile, PathComesFromTheConfigHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/zumli-ai/settings.json"},
        {nullptr, "/home/u", "/home/u/.config/zumli-ai/settings.json"},
        {"", "/home/u", "/home/u/.config/zumli-ai/settings.json"},
        {"relative", "/home/u", "/home/u/.config/zumli-ai/settings.json"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = settings_path_for(c.xdg, c.home);
        ASSERT_EQ(path.has_value(), c.expected.has_value()) << (c.xdg ? c.xdg : "-");
        if (path) {
            EXPECT_EQ(path->string(), *c.expected);
        }
    }
}

TEST(SettingsFile, RoundTripThroughANewFolder) {
    test::TempDir dir;
    const auto file = dir / "zumli-ai" / "settings.json";
    // With no file yet, the defaults come back with no notice. The folder is created by the save
    // below.
    EXPECT_EQ(load_settings(file).settings, Settings{});  // no file yet: the defaults, no notice
    EXPECT_EQ(load_settings(file).notice, "");

    const Settings remote{"http://192.168.1.20:11434", {}, true, "ollama", ""};
    ASSERT_TRUE(save_settings(file, remote).ok());
    const LoadedSettings loaded = load_settings(file);
    EXPECT_EQ(loaded.settings, remote);
    EXPECT_EQ(loaded.notice, "");

    // Mode 0600 leaves the file readable and writable by its owner only.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Saving the defaults replaces a saved address, and loading gives back Settings{}.
    ASSERT_TRUE(save_settings(file, Settings{}).ok());
    EXPECT_EQ(load_settings(file).settings, Settings{});
}

TEST(SettingsFile, WriteReplacesInOneStepAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    ASSERT_TRUE(save_settings(file, Settings{"a.example:1", {}, true, "ollama", ""}).ok());
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_TRUE(save_settings(file, Settings{"b.example:2", {}, true, "ollama", ""}).ok());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // A new file took the name (renamed over it), rather than the old one being rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(load_settings(file).settings.engine_address, "b.example:2");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SettingsFile, FailedWriteKeepsThePreviousFile) {
    // Root ignores permission bits, so the write would succeed and the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    test::TempDir dir;
    const auto file = dir / "settings.json";
    ASSERT_TRUE(save_settings(file, Settings{"a.example:1", {}, true, "ollama", ""}).ok());
    // With mode 0500 on the folder, no entry can be created in it, so the save cannot make its new
    // file. The mode is restored right after the save so that TempDir can remove the folder.
    chmod(dir.path().c_str(), 0500);
    const Outcome outcome = save_settings(file, Settings{"b.example:2", {}, true, "ollama", ""});
    chmod(dir.path().c_str(), 0700);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().rfind(kSettingsWriteFailedPrefix, 0), 0u) << outcome.error();
    // os error 13 is EACCES, the permission failure caused by the folder's mode.
    EXPECT_NE(outcome.error().find("(os error 13)"), std::string::npos) << outcome.error();
    EXPECT_EQ(load_settings(file).settings.engine_address, "a.example:1");
}

// The cases are bad JSON, a wrong top-level type, a wrong member type, a refused scheme, a space
// in the host, and one byte over kSettingsMaxBytes. In each case the original name disappears and
// the .bad file holds the same bytes.
TEST(SettingsFile, UnusableFileIsSetAsideAndDefaultsApply) {
    const std::string cases[] = {
        "{not json",
        "[]",
        R"({"engine_address": 42})",
        R"({"engine_address": "ftp://host"})",
        R"({"engine_address": "host with spaces"})",
        std::string(kSettingsMaxBytes + 1, ' '),
    };
    for (const auto& bytes : cases) {
        test::TempDir dir;
        const auto file = dir / "settings.json";
        test::write_file(file, bytes);
        const LoadedSettings loaded = load_settings(file);
        EXPECT_EQ(loaded.settings, Settings{}) << bytes.substr(0, 40);
        EXPECT_EQ(loaded.notice, kSettingsSetAsideText) << bytes.substr(0, 40);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(test::read_file(dir / "settings.json.bad"), bytes);
    }
}

// Unknown members such as "future" are skipped without a notice, and the known address is still
// read.
TEST(SettingsFile, UnknownMembersAreIgnored) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    test::write_file(file, R"({"engine_address": "gpu.local", "future": {"x": 1}})");
    const LoadedSettings loaded = load_settings(file);
    EXPECT_EQ(loaded.settings.engine_address, "gpu.local");
    EXPECT_EQ(loaded.notice, "");
}

// An empty address is accepted, as with the default Settings. A path, a user part, a non-numeric
// port or one above 65535, a space, an unclosed bracket and 256 characters are all refused.
TEST(SettingsFile, AcceptableAddresses) {
    struct Case {
        std::string address;
        bool acceptable;
    };
    const Case cases[] = {
        {"", true},
        {"gpu.local", true},
        {"192.168.1.20:11434", true},
        {"http://192.168.1.20:11434/", true},
        {"https://serveur.exemple", true},
        {"[fe80::1]:11434", true},
        {"http://[::1]", true},
        {"file:///etc/passwd", false},
        {"http://", false},
        {"host:port", false},
        {"host:99999", false},
        {"host/path", false},
        {"user@host", false},
        {"a b", false},
        {"[::1", false},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_address_acceptable(c.address), c.acceptable) << c.address;
}

}  // namespace
}  // namespace zumli
