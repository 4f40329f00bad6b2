#include "core/workspace/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/common/system_error.h"
#include "core/platform/posix/landlock.h"
#include "core/platform/posix/private_files.h"
#include "tests/support/command_calls.h"
#include "tests/support/expected_sandbox.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

const std::string kMarker(kOutputCutMarker);

// What every result names as its protection on this machine, from the kernel as scripts/test found it.
// These runs use Landlock alone (no guest helper is given), so their processes stay visible to the test.
const test::ExpectedSandbox kExpected = test::expected_sandbox([] { return false; });
const std::string kSandbox = kExpected.landlock_abi > 0 ? "landlock" : "none";
const std::string kNetwork = kExpected.landlock_abi >= kLandlockNetworkAbi ? "web" : "open";

CommandConfinement confined() {
    CommandConfinement confinement;
    confinement.temporary_parent = temporary_folder();
    return confinement;
}

class RunCommand : public ::testing::Test {
  protected:
    std::string root() const { return dir_.path().string(); }
    // Runs and expects a completed (not timed-out) result.
    ordered_json run(const std::string& command, std::optional<std::uint64_t> timeout = 120) const {
        const Outcome outcome = run_command(root(), command, timeout, confined());
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        if (!outcome.ok()) return nullptr;
        EXPECT_FALSE(outcome.value()["timed_out"].get<bool>()) << command;
        return outcome.value();
    }

    test::TempDir dir_;
};

TEST_F(RunCommand, ReportsExitCodesAndBothStreams) {
    struct Case {
        std::string command;
        int code;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"true", 0, "", ""},
        {"exit 3", 3, "", ""},
        {"exit 255", 255, "", ""},
        {"echo out; echo err >&2; exit 1", 1, "out\n", "err\n"},
        {"echo 'a b' \"c  d\" | tr a-z A-Z", 0, "A B C  D\n", ""},
        {"kill -9 $$", 128 + SIGKILL, "", ""},
        {"printf 'caf\\351 \\377\\n'", 0, "caf\uFFFD \uFFFD\n", ""},
        {"cat; echo \"cat=$?\"; read line; echo \"read=$?\"", 0, "cat=0\nread=1\n", ""},
    };
    for (const Case& c : cases) {
        const ordered_json result = run(c.command);
        EXPECT_EQ(result.dump(), ordered_json({{"code", c.code},
                                               {"stdout", c.out},
                                               {"stderr", c.err},
                                               {"timed_out", false},
                                               {"sandbox", kSandbox},
                                               {"network", kNetwork},
                                               {"memory", "none"}})
                                     .dump())
            << c.command;
    }
}

TEST_F(RunCommand, RunsVerbatimInTheCanonicalWorkFolderWithTheProcessEnvironment) {
    const ordered_json result = run("echo \"a b\" > out.txt; pwd; printf %s \"$PATH\" >&2");
    EXPECT_EQ(result["stdout"], fs::canonical(dir_.path()).string() + "\n");
    EXPECT_EQ(result["stderr"], std::getenv("PATH"));
    EXPECT_EQ(test::read_file(dir_.path() / "out.txt"), "a b\n");
}

TEST_F(RunCommand, TheCommandInheritsNoDescriptorOfOursBeyondItsThreeStreams) {
    const int leaked = ::open(root().c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 3);
    const std::string probe = "/proc/self/fd/" + std::to_string(leaked);
    EXPECT_EQ(run("[ -e " + probe + " ] && echo open || echo closed")["stdout"], "closed\n");
    ::close(leaked);
}

TEST_F(RunCommand, KeepsTheLastTwentyThousandCharactersOfEachStream) {
    EXPECT_EQ(run("yes 7 | tr -d '\\n' | head -c 20000")["stdout"], std::string(20000, '7'));
    const ordered_json digits = run("awk 'BEGIN { for (i = 0; i < 25000; i++) printf \"%d\", i % 10 }'");
    std::string expected;
    for (int i = 5000; i < 25000; ++i) expected += static_cast<char>('0' + i % 10);
    EXPECT_EQ(digits["stdout"], kMarker + expected);
    // Characters, not bytes, are counted; the kept tail starts on a character even when the bytes kept in
    // memory do not.
    const ordered_json wide =
        run("yes € | head -n 100000 | tr -d '\\n'; printf 'é'; yes é | head -n 30000 | tr -d '\\n' >&2");
    EXPECT_EQ(wide["stdout"], kMarker + repeat("€", 19999) + "é");
    EXPECT_EQ(wide["stderr"], kMarker + repeat("é", 20000));
}

TEST_F(RunCommand, DrainsBothStreamsAtOnce) {
    // Three megabytes to standard error before anything to standard output: a reader that waited for standard
    // output first would leave the child blocked on a full pipe.
    const ordered_json result =
        run("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o; "
            "(head -c 2000000 /dev/zero | tr '\\0' O) & (head -c 2000000 /dev/zero | tr '\\0' E >&2); wait");
    EXPECT_EQ(result["stdout"], kMarker + std::string(20000, 'O'));
    EXPECT_EQ(result["stderr"], kMarker + std::string(20000, 'E'));
}

bool process_gone(pid_t pid) {
    // Gone, or a zombie waiting for the system to reap it: either way it no longer runs.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

pid_t read_pid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST_F(RunCommand, TimeOutKillsTheWholeGroupAndDropsTheOutput) {
    // The shell exits at once; its background child keeps both pipes open until the limit, which leaves the
    // shells five seconds to start however loaded the machine.
    const Outcome outcome = run_command(
        root(), "echo early; echo early >&2; sh -c 'echo $$ > bg.pid; exec sleep 300' & wait", 5, confined());
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value().dump(),
              ordered_json({{"code", nullptr},
                            {"stdout", ""},
                            {"stderr", "Délai de 5 s dépassé : commande interrompue."},
                            {"timed_out", true},
                            {"sandbox", kSandbox},
                            {"network", kNetwork},
                            {"memory", "none"}})
                  .dump());
    const pid_t background = read_pid(dir_.path() / "bg.pid");
    ASSERT_GT(background, 0);
    bool gone = false;
    for (int i = 0; i < 300 && !(gone = process_gone(background)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "pid " << background;
    if (!gone) ::kill(background, SIGKILL);
}

TEST_F(RunCommand, NothingTheCommandStartedOutlivesIt) {
    // Each writes the pid of a program meant to run on, then the shell exits at once; background jobs,
    // programs in a session of their own and double-forked ones alike are gone when the result arrives.
    const std::vector<std::string> leavers = {
        "sleep 1000 >/dev/null 2>&1 & echo $! > bg.pid",
        "setsid sh -c 'echo $$ > bg.pid; exec sleep 1000' >/dev/null 2>&1 &",
        "nohup sh -c 'echo $$ > bg.pid; exec sleep 1000' >/dev/null 2>&1 &",
        "(setsid sh -c 'echo $$ > bg.pid; exec sleep 1000' &) ; sleep 0",
        "setsid sh -c 'trap \"\" TERM HUP INT; echo $$ > bg.pid; sleep 1000' &",
    };
    for (const std::string& leaver : leavers) {
        fs::remove(dir_.path() / "bg.pid");
        const ordered_json result =
            run(leaver + "\nwhile [ ! -s bg.pid ]; do sleep 0.01; done; echo started");
        EXPECT_EQ(result["stdout"], "started\n") << leaver;
        const pid_t background = read_pid(dir_.path() / "bg.pid");
        ASSERT_GT(background, 0) << leaver;
        EXPECT_TRUE(process_gone(background)) << leaver;
        if (!process_gone(background)) ::kill(background, SIGKILL);
    }
}

TEST_F(RunCommand, EachCommandGetsAPrivateTemporaryFolderRemovedAfterwards) {
    const ordered_json result =
        run("printf %s \"$TMPDIR\"; mkdir \"$TMPDIR/d\"; echo kept > \"$TMPDIR/d/f\"");
    const fs::path temporary = result["stdout"].get<std::string>();
    EXPECT_EQ(temporary.parent_path(), temporary_folder());
    EXPECT_TRUE(temporary.filename().string().starts_with("zumli-command-")) << temporary;
    EXPECT_FALSE(fs::exists(temporary)) << temporary;
    EXPECT_NE(run("printf %s \"$TMPDIR\"")["stdout"], temporary.string());
}

TEST_F(RunCommand, CancelEndsTheWholeTreeAtOnce) {
    const CancelToken cancel;
    // One program stays in the shell's group, one leaves it for a session of its own.
    auto running = std::async(std::launch::async, [&] {
        return run_command(root(),
                           "sh -c 'echo $$ > group.pid; exec sleep 300' & "
                           "setsid sh -c 'echo $$ > session.pid; exec sleep 300' & sleep 300",
                           600, confined(), cancel);
    });
    const auto group_file = dir_.path() / "group.pid";
    const auto session_file = dir_.path() / "session.pid";
    for (int i = 0; i < 300 && (read_pid(group_file) <= 0 || read_pid(session_file) <= 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t in_group = read_pid(group_file);
    const pid_t in_session = read_pid(session_file);
    ASSERT_GT(in_group, 0);
    ASSERT_GT(in_session, 0);
    cancel.cancel();
    // Generous bound: the wait is woken by the cancel itself, not by a tick or the 600 s limit.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(running.get().was_cancelled());
    // The result arrives only once the reaper has ended and reaped everything below it.
    for (const pid_t pid : {in_group, in_session}) {
        EXPECT_TRUE(process_gone(pid)) << "pid " << pid;
        if (!process_gone(pid)) ::kill(pid, SIGKILL);
    }

    // A token cancelled before the start runs nothing.
    const Outcome refused = run_command(root(), "touch ran", 60, confined(), cancel);
    EXPECT_TRUE(refused.was_cancelled());
    EXPECT_FALSE(fs::exists(dir_.path() / "ran"));
}

TEST_F(RunCommand, ABackgroundChildThatReleasesThePipesDoesNotHoldTheCall) {
    const ordered_json result = run("sleep 300 >/dev/null 2>&1 & echo $! > bg.pid; echo started", 120);
    EXPECT_EQ(result["stdout"], "started\n");
    const pid_t background = read_pid(dir_.path() / "bg.pid");
    ASSERT_GT(background, 0);
    EXPECT_TRUE(process_gone(background));
}

TEST_F(RunCommand, TimeLimitDefaultsAndBounds) {
    EXPECT_EQ(effective_timeout_secs(std::nullopt), 60U);
    EXPECT_EQ(effective_timeout_secs(0), 1U);
    EXPECT_EQ(effective_timeout_secs(1), 1U);
    EXPECT_EQ(effective_timeout_secs(600), 600U);
    EXPECT_EQ(effective_timeout_secs(1000), 600U);
    EXPECT_EQ(effective_timeout_secs(UINT64_MAX), 600U);
    EXPECT_EQ(timeout_message(600), "Délai de 600 s dépassé : commande interrompue.");
    const Outcome zero = run_command(root(), "sleep 30", 0, confined());
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero.value()["stderr"], "Délai de 1 s dépassé : commande interrompue.");
}

TEST_F(RunCommand, FailuresBeforeAnythingRuns) {
    const test::TempDir other;
    const std::string witness = (other.path() / "ran").string();
    const Outcome missing = run_command(root() + "/missing", "touch " + witness, 5, confined());
    EXPECT_EQ(missing.error(), "Dossier de travail invalide : " + system_error_text(ENOENT));
    test::write_file(dir_.path() / "plain.txt", "");
    const Outcome not_folder = run_command(root() + "/plain.txt", "touch " + witness, 5, confined());
    EXPECT_EQ(not_folder.error(), system_error_text(ENOTDIR));
    const Outcome nul =
        run_command(root(), std::string("touch ") + witness + std::string("\0x", 2), 5, confined());
    EXPECT_EQ(nul.error(), system_error_text(EINVAL));
    EXPECT_FALSE(fs::exists(witness));
}

Outcome invoke(const json& args) {
    static const CommandTable table = build_command_table(CoreConfig{});
    test::RecordingChannels channels;  // none of these commands takes a channel
    auto done = test::start(table, "run_command", args, channels);
    return test::finish(done);
}

TEST_F(RunCommand, CommandTableDecodesTheTimeLimit) {
    for (const json& bad : {json(2.5), json(-1), json("5"), json(true)}) {
        const Outcome outcome = invoke({{"root", root()}, {"command", "touch ran"}, {"timeoutSecs", bad}});
        EXPECT_NE(outcome.error().find("« timeoutSecs »"), std::string::npos) << outcome.error();
    }
    EXPECT_NE(invoke({{"root", root()}, {"timeoutSecs", 1}}).error().find("« command »"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.path() / "ran"));
    for (const json& fine : {json(nullptr), json(5)}) {
        const Outcome outcome = invoke({{"root", root()}, {"command", "echo ok"}, {"timeoutSecs", fine}});
        EXPECT_EQ(outcome.value().dump(),
                  R"({"code":0,"stdout":"ok\n","stderr":"","timed_out":false,"sandbox":")" + kSandbox +
                      R"(","network":")" + kNetwork + R"(","memory":"limits"})");
    }
    // Several runs at once, each with its own process and pipes.
    std::vector<std::future<Outcome>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::async(std::launch::async, [this, i] {
            return invoke({{"root", root()}, {"command", "sleep 1; echo " + std::to_string(i)}});
        }));
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(runs[i].get().value()["stdout"], std::to_string(i) + "\n");
}

}  // namespace
}  // namespace zumli
