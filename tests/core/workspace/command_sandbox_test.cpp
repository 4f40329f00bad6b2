// Commands run by real processes under the write confinement: what they can still do, and what they cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/posix/landlock.h"
#include "core/platform/posix/private_files.h"
#include "core/workspace/run_command.h"
#include "tests/support/command_calls.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

class CommandSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        if (landlock_abi() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
    }

    ordered_json run(const std::string& command, bool landlock = true) const {
        const Outcome outcome = run_command(work_.path().string(), command, 120,
                                            CommandConfinement{landlock, temporary_folder()});
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.value() : ordered_json();
    }

    // A name no other run uses, for probes outside the work folder.
    std::string unique(const std::string& stem) const {
        return stem + "-" + std::to_string(::getpid()) + "-" + work_.path().filename().string();
    }

    test::TempDir work_;
    test::TempDir outside_;
};

TEST_F(CommandSandbox, WorksNormallyInsideTheWorkFolderAndItsTemporaryFolder) {
    const std::vector<std::string> commands = {
        "mkdir -p sub/deeper && echo a > sub/f && echo b >> sub/f && mv sub/f sub/deeper/g && "
        "cat sub/deeper/g && rm -r sub",
        "echo kept > existing && : > existing && test ! -s existing && ln -s existing link && mkfifo fifo && "
        "rm link fifo existing",
        "echo t > \"$TMPDIR/t\" && mv \"$TMPDIR/t\" moved && rm moved && mkdir \"$TMPDIR/d\"",
        "git init -q repo && git -C repo status --short && rm -rf repo",
        "printf 'int main(void) { return 7; }' > m.c && cc m.c -o m; ./m; test $? -eq 7 && rm m m.c",
        "python3 -c 'import os; open(\"p.txt\", \"w\").write(os.environ[\"TMPDIR\"])' && rm p.txt",
        "grep -q '^ID=' /etc/os-release && ls / > /dev/null",
        "echo gone > /dev/null && echo shown > /dev/stderr && head -c 4 /dev/urandom | wc -c",
    };
    // The same work succeeds unconfined, and the result says so.
    for (const bool landlock : {true, false}) {
        for (const std::string& command : commands) {
            const ordered_json result = run(command, landlock);
            EXPECT_EQ(result["code"], 0) << command << "\n" << result.dump();
            EXPECT_EQ(result["sandbox"], landlock ? "landlock" : "none");
        }
        EXPECT_TRUE(fs::is_empty(work_.path()));
    }
}

TEST_F(CommandSandbox, RefusesEveryWriteOutsideWithTheCommandsOwnError) {
    const fs::path home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/";
    const fs::path in_home = home / unique(".zumli-sandbox-probe");
    const fs::path in_tmp = fs::path("/tmp") / unique("zumli-sandbox-probe");
    const fs::path beside = work_.path().parent_path() / unique("zumli-sandbox-probe");
    const fs::path kept = outside_ / "kept.txt";
    test::write_file(kept, "untouched");
    fs::create_directory_symlink(outside_.path(), work_ / "to-outside");
    fs::create_symlink(kept, work_ / "kept-link");

    const std::vector<std::string> commands = {
        "echo x > '" + in_home.string() + "'",
        "mkdir '" + in_home.string() + "'",
        "echo x > '" + in_tmp.string() + "'",
        "echo x > '" + beside.string() + "'",
        "mkdir ../'" + beside.filename().string() + "'",
        "ln -s /etc/passwd '" + beside.string() + "'",
        "echo x > to-outside/new.txt",
        "echo x > kept-link",
        "echo x >> to-outside/kept.txt",
        ": > '" + kept.string() + "'",
        "rm '" + kept.string() + "'",
        "mv '" + kept.string() + "' moved.txt",
        "mv ../'" + work_.path().filename().string() + "' '" + beside.string() + "'",
        "sh -c 'setsid sh -c \"echo x > " + in_tmp.string() + "\"'",
    };
    for (const std::string& command : commands) {
        const ordered_json result = run(command);
        EXPECT_NE(result["code"], 0) << command;
        EXPECT_NE(result["stderr"].get<std::string>().find("Permission denied"), std::string::npos)
            << command << "\n"
            << result.dump();
    }
    for (const fs::path& probe : {in_home, in_tmp, beside, outside_ / "new.txt", work_ / "moved.txt"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(probe))) << probe;
        fs::remove_all(probe);
    }
    EXPECT_EQ(test::read_file(kept), "untouched");
    EXPECT_TRUE(fs::exists(work_.path()));
}

TEST_F(CommandSandbox, TheCommandTableWithConfinementOffTakesTheFallback) {
    CoreConfig unconfined;
    unconfined.confine_commands = false;
    const fs::path outside = outside_ / "written.txt";
    const json args = {{"root", work_.path().string()}, {"command", "echo x > '" + outside.string() + "'"}};

    const test::Invocation status = test::invoke(unconfined, "command_sandbox", json::object());
    EXPECT_EQ(status.value, R"({"sandbox":"none","abi":0})") << status.error;
    const test::Invocation run = test::invoke(unconfined, "run_command", args);
    EXPECT_EQ(json::parse(run.value).value("sandbox", ""), "none") << run.value << run.error;
    EXPECT_EQ(test::read_file(outside), "x\n");

    fs::remove(outside);
    const CoreConfig confined;
    EXPECT_EQ(test::invoke(confined, "command_sandbox", json::object()).value,
              R"({"sandbox":"landlock","abi":)" + std::to_string(landlock_abi()) + "}");
    const test::Invocation refused = test::invoke(confined, "run_command", args);
    EXPECT_EQ(json::parse(refused.value).value("sandbox", ""), "landlock") << refused.value << refused.error;
    EXPECT_FALSE(fs::exists(outside));
}

}  // namespace
}  // namespace zumli
