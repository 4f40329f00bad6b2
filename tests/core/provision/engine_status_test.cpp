/*
 * Tests the engine status pieces. They cover where the install folder lies for given XDG_DATA_HOME
 * and HOME values, how the engine state is judged from the install folder and PATH, and how a
 * model name is matched against an /api/tags listing. They also check the JSON of the setup_status
 * command against fake engines, a closed port and an engine that never answers. make_file writes
 * tiny shell scripts, and PATH is set per block with ScopedEnv so each check sees only the folders
 * the test chose.
 */
#include "core/provision/engine_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/config/core_config_env.h"
#include "core/engine/engine_models.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/download_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::ScopedEnv;

// Writes a script that exits at once; with `executable` false it gets mode 0644, which the state
// check must not count as an engine.
void make_file(const std::filesystem::path& path, bool executable = true) {
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), executable ? 0755 : 0644);
}

// Each case gives XDG_DATA_HOME and HOME, with nullptr meaning unset. An absolute XDG value wins,
// and an empty or relative one falls back to HOME/.local/share. With no XDG value and an empty or
// unset HOME there is no install folder.
TEST(EngineStatus, InstallFolderComesFromTheDataHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/zumli-ai/ollama"},
        {nullptr, "/home/u", "/home/u/.local/share/zumli-ai/ollama"},
        {"", "/home/u", "/home/u/.local/share/zumli-ai/ollama"},
        {"relative/data", "/home/u", "/home/u/.local/share/zumli-ai/ollama"},
        {"/data", nullptr, "/data/zumli-ai/ollama"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto dir = engine_dir(test::config_for("", data_folder_for(c.xdg, c.home)));
        // Presence is checked first, so a wrong result names the inputs that caused it ("-" for
        // unset) before the paths are compared.
        ASSERT_EQ(dir.has_value(), c.expected.has_value())
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        if (dir) {
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
}

TEST(EngineStatus, StateLooksAtTheInstallFolderThenAtPath) {
    test::TempDir temp;
    const auto install = temp / "ollama";
    const auto path_dir = temp / "path-bin";
    const auto empty_dir = temp / "empty-bin";
    std::filesystem::create_directories(path_dir);
    std::filesystem::create_directories(empty_dir);
    make_file(path_dir / "ollama");
    make_file(empty_dir / "ollama", false);  // not executable: does not count

    // The folder with the non-executable file comes first on PATH, so the lookup must skip that
    // file and reach path_dir.
    const std::string on_path = empty_dir.string() + ":" + path_dir.string();
    const std::string not_on_path = empty_dir.string();
    {
        ScopedEnv path("PATH", not_on_path);
        EXPECT_EQ(engine_state_of(std::nullopt), EngineState::ok);  // no install folder: no check made
        // The install folder does not exist yet, and PATH holds only the non-executable file.
        EXPECT_EQ(engine_state_of(install), EngineState::missing);
    }
    {
        ScopedEnv path("PATH", on_path);
        EXPECT_EQ(engine_state_of(install), EngineState::ok);
    }
    make_file(install / "bin" / "ollama");
    {
        ScopedEnv path("PATH", on_path);  // a broken installation is broken even with another engine on PATH
        EXPECT_EQ(engine_state_of(install), EngineState::broken);
    }
    // With the runner file added next to bin/ollama the installation counts as complete, even with
    // no engine on PATH.
    make_file(install / "lib" / "ollama" / "llama-server");
    {
        ScopedEnv path("PATH", not_on_path);
        EXPECT_EQ(engine_state_of(install), EngineState::ok);
    }
}

// Matching is case-sensitive and exact, except that a bare requested name also matches the same
// name with ":latest"; the reverse does not hold, as the "mistral" entry shows.
TEST(EngineStatus, ModelReadyMatchesExactlyOrWithLatest) {
    const json tags = {{"models",
                        {{{"name", "qwen3:4b-instruct"}},
                         {{"name", "llava:latest"}},
                         {{"name", "mistral"}},
                         {{"model", "no-name"}},
                         "not an object"}}};
    struct Case {
        std::string model;
        bool ready;
    };
    const Case cases[] = {
        {"qwen3:4b-instruct", true},
        {"llava", true},
        {"llava:latest", true},
        {"mistral:latest", false},  // the entry carries the bare name
        {"Qwen3:4b-instruct", false},
        {"qwen3", false},
        {"", true},  // entries without a string name count as the empty name
    };
    for (const auto& c : cases) EXPECT_EQ(model_listed(tags, c.model), c.ready) << c.model;

    // An entry named ":latest" matches the empty name by the same suffix rule, while any other
    // name does not.
    EXPECT_TRUE(model_listed(json{{"models", {{{"name", ":latest"}}}}}, ""));
    EXPECT_FALSE(model_listed(json{{"models", {{{"name", "x"}}}}}, ""));
    // Tags that are not an object holding a models array list nothing, not even the empty name.
    for (const json& shape :
         {json::array(), json{{"models", "x"}}, json{{"other", json::array()}}, json("x")}) {
        EXPECT_FALSE(model_listed(shape, "")) << shape.dump();
    }
}

// One setup_status scenario: the fake engine's script, the model asked for, and the status
// expected before the fields common to every case are added.
struct StatusCase {
    std::string name;
    json scenario;
    std::string model;
    std::string expected;
};

// The data folder is a fresh temp folder with no engine, and PATH names a folder that does not
// exist, so "engine" is "missing" in every case; only the engine's answer to /api/tags varies.
TEST(EngineStatus, SetupStatusReportsTheRunningEngine) {
    test::TempDir temp;
    CoreConfig config = test::config_for("", temp.path() / "zumli-ai");
    ScopedEnv path("PATH", (temp / "nothing").string());
    // A 500 status still counts as up when its body is JSON, and a JSON body without models is up
    // with no model ready; an HTML body counts as down.
    const StatusCase cases[] = {
        {"listed",
         {{"models", {"qwen3:4b-instruct"}}},
         "qwen3:4b-instruct",
         R"({"engine":"missing","ollama_up":true,"model_ready":true})"},
        {"not listed",
         {{"models", {"qwen2.5-coder:7b"}}},
         "qwen3:4b-instruct",
         R"({"engine":"missing","ollama_up":true,"model_ready":false})"},
        {"error status with JSON",
         {{"tags", {{{"status", 500}, {"json", {{"models", {{{"name", "m:latest"}}}}}}}}}},
         "m",
         R"({"engine":"missing","ollama_up":true,"model_ready":true})"},
        {"JSON without models",
         {{"tags", {{{"json", {{"error", "x"}}}}}}},
         "m",
         R"({"engine":"missing","ollama_up":true,"model_ready":false})"},
        {"not JSON",
         {{"tags", {{{"body", "<html>hello</html>"}, {"content_type", "text/html"}}}}},
         "m",
         R"({"engine":"missing","ollama_up":false,"model_ready":false})"},
    };
    for (const auto& c : cases) {
        test::FakeEngine engine(c.scenario);
        config.engine_host = engine.host_port();
        const auto result = test::invoke(config, "setup_status", {{"model", c.model}});
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        // The status also says where the engine is and that it is this machine's.
        json expected = json::parse(c.expected);
        expected["remote"] = false;
        expected["address"] = "http://" + engine.host_port();
        expected["kind"] = "ollama";
        expected["problem"] = "";
        EXPECT_EQ(json::parse(result.value), expected) << c.name;
        // The first request must be GET /api/tags, the listing that the model check reads.
        ASSERT_FALSE(engine.requests().empty()) << c.name;
        EXPECT_EQ(engine.requests().front().method, "GET");
        EXPECT_EQ(engine.requests().front().path, "/api/tags");
    }
}

// With a default CoreConfig the engine state is expected to be "ok", as in the no-install-folder
// case above, while the closed port makes the engine down.
TEST(EngineStatus, SetupStatusWithoutAnEngineOrAHome) {
    CoreConfig config;
    std::string closed_port;
    {
        test::DownloadServer server;  // gone at the end of the block: nothing listens on its port any more
        closed_port = server.base_url().substr(std::string("http://").size());
    }
    config.engine_host = closed_port;
    const auto result = test::invoke(config, "setup_status", {{"model", "qwen3:4b-instruct"}});
    ASSERT_TRUE(result.ok) << result.error;
    json expected = json::parse(R"({"engine":"ok","ollama_up":false,"model_ready":false,"remote":false})");
    expected["address"] = "http://" + closed_port;
    expected["kind"] = "ollama";
    expected["problem"] = "";
    EXPECT_EQ(json::parse(result.value), expected);

    // A call without the model argument is refused with an error that names it.
    const auto missing_model = test::invoke(config, "setup_status", json::object());
    ASSERT_FALSE(missing_model.ok);
    EXPECT_NE(missing_model.error.find("model"), std::string::npos);
}

// The fake engine takes the /api/tags request and never answers. The probe must give up after
// about three seconds, with 2900 ms allowing clock slack, and well within 30 seconds.
TEST(EngineStatus, AHungEngineCountsAsDownAfterThreeSeconds) {
    CoreConfig config;
    test::FakeEngine engine(json{{"tags", {{{"hang", true}}}}});
    config.engine_host = engine.host_port();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_engine(config).has_value());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

}  // namespace
}  // namespace zumli
