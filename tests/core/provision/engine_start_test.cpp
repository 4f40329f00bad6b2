/*
 * Tests starting the engine, through the start_ollama command and function. An engine that already
 * answers is left alone, a missing or non-runnable executable is refused, and the installed
 * executable is launched detached with its own environment. A start gives up once its probe budget
 * runs out, and falls back to an executable on PATH. Every test uses the EngineStart fixture,
 * whose empty PATH means only executables the test writes itself can be found. The helpers pick a
 * port nothing listens on, write shell scripts that leave marker files, wait for those files, and
 * read /proc to inspect the started process.
 */
#include "core/provision/engine_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/platform/posix/process_stop.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/download_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::ScopedEnv;

std::string free_host_port() {
    test::DownloadServer server;  // the port is free again once the server is gone
    return server.base_url().substr(std::string("http://").size());
}

// Writes a shell script with the shebang prepended and gives it mode 0755 so it can be run as an
// engine; parent folders are created first because the install's bin folder does not exist yet.
void write_script(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// Waits for a file a started program writes; its content once complete (ending with a line feed).
std::string wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string content = test::read_file(path);
        // A file counts as complete only once its last character is a line feed, since the script
        // may still be writing it; an empty result means it never completed within 30 seconds.
        if (!content.empty() && content.back() == '\n') return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Reads one 1-based field of /proc/<pid>/stat. The command name in field 2 may hold spaces or
// parentheses, so parsing starts after the last ')' and the space after it. The loop then reads
// fields 3 to `field` and keeps the last one; for field 4 it reads twice and yields the parent
// pid.
std::string proc_stat_field(pid_t pid, int field) {
    std::string content = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    content = content.substr(content.rfind(')') + 2);  // fields from the third on
    std::istringstream fields(content);
    std::string value;
    for (int i = 3; i <= field; ++i) fields >> value;
    return value;
}

// Returns the first pid in /proc whose exe link equals `executable`, or 0 when none does; entries
// whose link cannot be read set `error` and are skipped.
pid_t find_process_started_from(const std::filesystem::path& executable) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && target == executable) return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return 0;
}

// Each test gets its own temporary folder, and `install` is the engine folder inside the data
// folder given to `config`. PATH names a folder that is never created, so no system engine is
// found unless a test sets PATH again.
class EngineStart : public ::testing::Test {
  protected:
    test::TempDir temp;
    std::filesystem::path install = temp / "zumli-ai" / "ollama";
    CoreConfig config = test::config_for("", temp.path() / "zumli-ai");
    ScopedEnv path{"PATH", (temp / "empty-path").string()};
};

// A fake engine already answers on the configured address, so the command must succeed without
// running the script, and the marker the script would touch stays absent.
TEST_F(EngineStart, AnEngineAlreadyAnsweringIsLeftAlone) {
    test::FakeEngine engine;
    config.engine_host = engine.host_port();
    write_script(install / "bin" / "ollama", "touch '" + (temp / "started").string() + "'\n");
    const auto result = test::invoke(config, "start_ollama", json::object());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "null");
    EXPECT_EQ(engine.requests().size(), 1U);  // one probe, no waiting
    EXPECT_FALSE(std::filesystem::exists(temp / "started"));
}

TEST_F(EngineStart, NoExecutableAnywhere) {
    // Nothing listens here, and neither the install folder nor PATH holds an engine.
    config.engine_host = free_host_port();
    auto result = test::invoke(config, "start_ollama", json::object());
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Moteur IA introuvable. Relancez ZUMLI AI pour l'installer.");

    // A file of that name that cannot be run is no engine either.
    std::filesystem::create_directories(install / "bin");
    test::write_file(install / "bin" / "ollama", "not a program");
    chmod((install / "bin" / "ollama").c_str(), 0644);
    result = test::invoke(config, "start_ollama", json::object());
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Moteur IA introuvable. Relancez ZUMLI AI pour l'installer.");
}

// Copies the fake engine binary into the install folder so that it is run as the installed engine.
TEST_F(EngineStart, StartsTheInstalledEngineDetachedAndWaitsForIt) {
    const auto executable = install / "bin" / "ollama";
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(ZUMLI_FAKE_ENGINE_EXECUTABLE, executable);
    const std::string host_port = free_host_port();
    config.engine_host = host_port;
    // The engine starts listening between the second and the third probe.
    ScopedEnv delay("ZUMLI_FAKE_ENGINE_START_DELAY_MS", "1250");
    // The caller's OLLAMA_NOPRUNE=0 must not reach the engine: the checks below expect the started
    // process to see 1 instead.
    ScopedEnv prune("OLLAMA_NOPRUNE", "0");

    const auto result = test::invoke(config, "start_ollama", json::object());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, "null");
    // The engine listens only after its 1250 ms delay, so the command must have kept probing at
    // least that long.
    EXPECT_GE(result.elapsed, std::chrono::milliseconds(1250));

    // The started engine is found by its executable path, since start_ollama returns no pid.
    const pid_t pid = find_process_started_from(executable);
    ASSERT_GT(pid, 0);
    EXPECT_NE(proc_stat_field(pid, 4), std::to_string(getpid()));   // not our child
    EXPECT_NE(proc_stat_field(pid, 6), std::to_string(getsid(0)));  // its own session
    EXPECT_EQ(proc_stat_field(pid, 7), "0");                        // no controlling terminal
    // All three standard streams of the engine must point at /dev/null.
    for (const int fd : {0, 1, 2}) {
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
                  "/dev/null");
    }
    const std::string environment = test::read_file("/proc/" + std::to_string(pid) + "/environ");
    // The match includes the terminating NUL because /proc/<pid>/environ separates entries with
    // NUL bytes; a value such as "OLLAMA_NOPRUNE=10" would therefore not pass.
    EXPECT_NE(environment.find(std::string("OLLAMA_NOPRUNE=1") + '\0'), std::string::npos);
    EXPECT_EQ(environment.find("OLLAMA_NOPRUNE=0"), std::string::npos);
    EXPECT_NE(environment.find("OLLAMA_HOST=" + host_port), std::string::npos);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // no child of ours is left, running or zombie
    EXPECT_EQ(errno, ECHILD);

    // Cleanup: exactly one process started from the install folder is killed, after which none is
    // left.
    EXPECT_EQ(kill_processes_started_from(install), 1);
    EXPECT_EQ(find_process_started_from(executable), 0);
}

TEST_F(EngineStart, AnEngineThatNeverAnswersGivesUpAfterTheBudget) {
    config.engine_host = free_host_port();
    const auto pid_file = temp / "pid";
    // The script records its pid and then sleeps without ever listening; `exec` makes the recorded
    // shell pid the sleep's pid.
    write_script(install / "bin" / "ollama", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60\n");
    // With a budget of 3 and 100 ms the engine never answers, so the start must fail with the
    // unresponsive-engine message.
    const auto outcome = start_ollama(config, StartBudget{3, std::chrono::milliseconds(100)});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(),
              "Le moteur IA ne répond pas. Redémarrez votre ordinateur puis relancez ZUMLI AI.");
    // The sleeping script is killed so that it does not outlive the test.
    const std::string pid = wait_for_file(pid_file);
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
}

// With the install folder empty, the path lookup resolves to the script on PATH.
TEST_F(EngineStart, FallsBackToTheEngineOnPath) {
    const auto path_dir = temp / "system-bin";
    const auto marker = temp / "arguments";
    write_script(path_dir / "ollama", "echo \"$@\" > '" + marker.string() + "'\n");
    ScopedEnv on_path("PATH", path_dir.string());
    config.engine_host = free_host_port();
    EXPECT_EQ(engine_executable_path(config), (path_dir / "ollama").string());
    // The script exits at once without listening, so the start fails. Its marker still shows it
    // was run with the single argument serve, since echo of "$@" writes "serve\n".
    const auto outcome = start_ollama(config, StartBudget{1, std::chrono::milliseconds(10)});
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(wait_for_file(marker), "serve\n");
}

}  // namespace
}  // namespace zumli
