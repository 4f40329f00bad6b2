// The settings panel's commands through the app's command table, with real files, a fake engine over loopback
// and a stand-in file manager found along PATH.
#include "core/settings/settings_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/config/core_config_env.h"
#include "core/engine/engine_models.h"
#include "core/engine/model_description.h"
#include "core/provision/engine_start.h"
#include "core/settings/engine_address.h"
#include "core/settings/engine_choice.h"
#include "core/settings/settings_file.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zumli {
namespace {

using test::FakeEngine;

// Starts from test::config_for with the given host and dir/data, then points the settings file at
// dir/config/settings.json and the models folder at dir/models, so each test reads and writes only
// inside its own temp dir.
CoreConfig config_in(const test::TempDir& dir, std::string engine_host = {}) {
    CoreConfig config = test::config_for(std::move(engine_host), dir / "data");
    config.settings_file = dir / "config" / "settings.json";
    config.models_folder = dir / "models";
    return config;
}

// The file holds gpu.local:11434. An unset variable (nullptr) and an empty one both fall back to
// the file, while a non-empty value replaces it and sets engine_host_from_environment. None of the
// three cases sets a settings notice.
TEST(EngineSettings, EnvironmentWinsOverTheFileWhichWinsOverTheDefault) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    // Only the first positional field, the engine address, is checked below.
    ASSERT_TRUE(save_settings(file, Settings{"gpu.local:11434", {}, true, "ollama", ""}).ok());
    struct Case {
        const char* environment;
        std::string host;
        bool from_environment;
    };
    const Case cases[] = {
        {nullptr, "gpu.local:11434", false},
        {"", "gpu.local:11434", false},
        {"127.0.0.1:9", "127.0.0.1:9", true},
    };
    // Each case starts from a fresh CoreConfig over the same file, so no host from an earlier case
    // carries over.
    for (const auto& c : cases) {
        CoreConfig config;
        config.settings_file = file;
        apply_engine_settings(config, c.environment);
        // The label prints "-" for the null case, because streaming a null const char* into the
        // failure message is not allowed.
        EXPECT_EQ(config.engine_host, c.host) << (c.environment ? c.environment : "-");
        EXPECT_EQ(config.engine_host_from_environment, c.from_environment);
        EXPECT_EQ(config.settings_notice, "");
    }
}

// A truncated JSON document cannot be read, so engine_host stays empty (the default) and the
// notice is set. The bad file is kept under a .bad suffix, not deleted.
TEST(EngineSettings, AnUnusableFileGivesTheDefaultAndANotice) {
    test::TempDir dir;
    CoreConfig config;
    config.settings_file = dir / "settings.json";
    test::write_file(*config.settings_file, "{\"engine_address\":");
    apply_engine_settings(config, nullptr);
    EXPECT_EQ(config.engine_host, "");
    EXPECT_EQ(config.settings_notice, kSettingsSetAsideText);
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json.bad"));
}

// Local means a loopback address read as an address, not a text prefix. Any full dotted quad in
// 127.x.x.x with each part at most 255 counts, and so do localhost and [::1]. Names that only
// start with "localhost" or "127.", a quad with three parts, and a part of 256 all count as
// remote.
TEST(EngineSettings, ThisMachineOrAnother) {
    struct Case {
        const char* base_url;
        bool local;
    };
    const Case cases[] = {
        {"http://127.0.0.1:11434", true},      {"http://localhost:11434", true},
        {"http://127.0.0.2:8080", true},       {"http://[::1]:11434", true},
        {"http://192.168.1.20:11434", false},  {"https://gpu.example:443", false},
        {"http://localhost.example:1", false}, {"http://127.example.com:11434", false},
        {"http://127.0.0.1.example:1", false}, {"http://127.0.0:1", false},
        {"http://127.0.0.256:1", false},       {"http://127.255.255.254:1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_on_this_machine(c.base_url, {}), c.local) << c.base_url;
    // The test hook: a second loopback address taken for another machine.
    EXPECT_FALSE(engine_on_this_machine("http://127.0.0.2:8080", {"127.0.0.2"}));
    EXPECT_TRUE(engine_on_this_machine("http://127.0.0.1:8080", {"127.0.0.2"}));
    // engine_url_host drops the scheme and the port but keeps the brackets around an IPv6 literal.
    EXPECT_EQ(engine_url_host("http://[fe80::1]:11434"), "[fe80::1]");
}

// One config is reused for every invoke. The later settings_get shows the saved address, so
// settings_set changes state shared through with_engine_choice as well as the file.
TEST(SettingsCommands, SavesTheAddressAndUsesItAtOnce) {
    test::TempDir dir;
    const CoreConfig config = with_engine_choice(config_in(dir));
    const auto before = test::invoke(config, "settings_get", json::object());
    ASSERT_TRUE(before.ok) << before.error;
    const json view = json::parse(before.value);
    EXPECT_EQ(view["engine_address"], "");
    // With no saved address, address_in_use is the default, with the scheme and port 11434 filled
    // in.
    EXPECT_EQ(view["address_in_use"], "http://localhost:11434");
    EXPECT_EQ(view["remote"], false);
    EXPECT_EQ(view["from_environment"], false);
    EXPECT_EQ(view["reply_in_progress"], false);
    EXPECT_EQ(view["folders"]["data"], (dir / "data").string());
    // The engine's folder lies under the data folder.
    EXPECT_EQ(view["folders"]["engine"], (dir / "data" / "ollama").string());
    EXPECT_EQ(view["folders"]["models"], (dir / "models").string());

    const auto saved = test::invoke(config, "settings_set", {{"engineAddress", "192.168.1.20"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(json::parse(saved.value)["address_in_use"], "http://192.168.1.20:11434");
    EXPECT_EQ(load_settings(*config.settings_file).settings.engine_address, "192.168.1.20");
    EXPECT_EQ(json::parse(test::invoke(config, "settings_get", json::object()).value)["engine_address"],
              "192.168.1.20");

    // A file: URL is refused with kEngineAddressInvalidText, and the address saved before stays in
    // the file untouched.
    const auto refused = test::invoke(config, "settings_set", {{"engineAddress", "file:///etc"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, kEngineAddressInvalidText);
    EXPECT_EQ(load_settings(*config.settings_file).settings.engine_address, "192.168.1.20");
}

TEST(SettingsCommands, TheNextMessageGoesToTheEngineJustSavedWhileAReplyInProgressKeepsItsOwn) {
    // The first engine's reply takes over a second, long enough to switch engines meanwhile.
    FakeEngine first(
        json{{"chat", json::array({{{"reply", "lent"}, {"fragment_chars", 1}, {"chunk_delay_ms", 300}}})}});
    FakeEngine second(json{{"chat", json::array({{{"reply", "deuxième"}}})}});
    test::TempDir dir;
    const CoreConfig config = with_engine_choice(config_in(dir, first.host_port()));
    const CommandTable table = build_command_table(config);
    const json chat_args = {{"model", "qwen3:4b-instruct"},
                            {"messages", json::array({{{"role", "user"}, {"content", "Salut"}}})},
                            {"onToken", test::kChannelValue}};

    // The slow chat runs on its own thread. The test waits until the first engine has the request
    // and the engine choice reports a reply in progress, so the switch below is sure to land
    // mid-reply.
    auto slow = std::async(std::launch::async, [&] { return test::invoke(table, "chat", chat_args); });
    ASSERT_TRUE(first.wait_for_requests(1));
    while (!config.engine_choice->reply_in_progress()) std::this_thread::yield();

    // settings_set still succeeds during a reply and reports reply_in_progress as true.
    const auto saved = test::invoke(table, "settings_set", {{"engineAddress", second.host_port()}});
    ASSERT_TRUE(saved.ok) << saved.error;
    const json view = json::parse(saved.value);
    EXPECT_EQ(view["reply_in_progress"], true);
    EXPECT_EQ(view["address_in_use"], second.base_url());

    // The new chat reaches the second engine, while the first engine still counts one request
    // after the slow reply ends.
    const auto next = test::invoke(table, "chat", chat_args);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(second.requests().size(), 1u);

    // The slow reply still completes from the first engine it started on.
    const auto finished = slow.get();
    ASSERT_TRUE(finished.ok) << finished.error;
    std::string text;
    // fragment_chars 1 sends one character per chunk, and each channel message is a JSON-encoded
    // string, so every message is parsed before joining. Here the fragments join to "lent".
    for (const auto& message : finished.messages) text += json::parse(message).get<std::string>();
    EXPECT_EQ(text, "lent");
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_FALSE(config.engine_choice->reply_in_progress());
}

TEST(SettingsCommands, TheEnvironmentsAddressStaysInUseWhenTheFileChanges) {
    test::TempDir dir;
    CoreConfig start = config_in(dir, "127.0.0.1:9");
    start.engine_host_from_environment = true;
    const CoreConfig config = with_engine_choice(start);
    const auto saved = test::invoke(config, "settings_set", {{"engineAddress", "192.168.1.20"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    const json view = json::parse(saved.value);
    EXPECT_EQ(view["from_environment"], true);
    EXPECT_EQ(view["address_in_use"], "http://127.0.0.1:9");
    EXPECT_EQ(view["engine_address"], "192.168.1.20");
}

TEST(SettingsCommands, AnotherMachinesEngineHasNoModelsFolderHere) {
    test::TempDir dir;
    CoreConfig config = config_in(dir, "127.0.0.2:11434");
    config.hosts_counted_as_remote = {"127.0.0.2"};
    const json view = json::parse(test::invoke(config, "settings_get", json::object()).value);
    EXPECT_EQ(view["remote"], true);
    EXPECT_EQ(view["host"], "127.0.0.2");
    EXPECT_EQ(view["folders"]["models"], nullptr);
    const auto opened = test::invoke(config, "open_folder", {{"which", "models"}});
    EXPECT_FALSE(opened.ok);
}

// engine_test reports a count and the names in the engine's order. list_models also asks /api/show
// for each model's description to fill in vision.
TEST(SettingsCommands, TestsAnAddressAndListsTheModels) {
    FakeEngine engine(json{{"models", json::array({"qwen3:4b-instruct", "llava:7b"})},
                           {"capabilities", {{"llava:7b", json::array({"completion", "vision"})}}}});
    test::TempDir dir;
    const auto tested = test::invoke(config_in(dir), "engine_test", {{"address", engine.host_port()}});
    ASSERT_TRUE(tested.ok) << tested.error;
    EXPECT_EQ(tested.value, R"({"models":2,"names":["qwen3:4b-instruct","llava:7b"]})");

    const auto listed = test::invoke(config_in(dir, engine.host_port()), "list_models", json::object());
    ASSERT_TRUE(listed.ok) << listed.error;
    const json models = json::parse(listed.value);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]["name"], "qwen3:4b-instruct");
    EXPECT_GT(models[0]["size"].get<std::uint64_t>(), 0u);
    // Each model's own description says whether it takes pictures.
    EXPECT_EQ(models[0]["vision"], false);
    EXPECT_EQ(models[1]["vision"], true);
    // Counts /api/show requests. Both list_models calls build a fresh config over the same dir,
    // yet the count stays at 2, so the remembered descriptions outlast a single config.
    const auto shows = [&engine] {
        const auto requests = engine.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& request) { return request.path == "/api/show"; });
    };
    EXPECT_EQ(shows(), 2);
    // A later list describes again only the models it has not seen: here none.
    const auto again = test::invoke(config_in(dir, engine.host_port()), "list_models", json::object());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(json::parse(again.value), models);
    EXPECT_EQ(shows(), 2);

    engine.stop();
    const auto silent = test::invoke(config_in(dir), "engine_test", {{"address", engine.host_port()}});
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.error, std::string(kNoEngineAtPrefix) + "http://" + engine.host_port() + ".");
    EXPECT_EQ(test::invoke(config_in(dir), "engine_test", {{"address", "a b"}}).error,
              kEngineAddressInvalidText);
}

// Only object entries whose name is a string are kept, and a missing size becomes 0. With no
// models member there is no list at all. Vision counts only when capabilities is an array of
// strings containing "vision".
TEST(SettingsCommands, ModelListKeepsNamedEntriesOnly) {
    const json tags =
        json::parse(R"({"models":[{"name":"a","size":5},{"size":3},{"name":7},"x",{"name":"b"}]})");
    EXPECT_EQ(installed_models(tags)->dump(), R"([{"name":"a","size":5},{"name":"b","size":0}])");
    EXPECT_FALSE(installed_models(json::parse(R"({"error":"x"})")).has_value());
    for (const auto* show : {R"({"capabilities":["completion"]})", R"({"capabilities":"vision"})", R"({})",
                             R"([["vision"]])", R"({"capabilities":[{"vision":1}]})"})
        EXPECT_FALSE(read_model_description(ordered_json::parse(show)).can("vision")) << show;
    EXPECT_TRUE(
        read_model_description(ordered_json::parse(R"({"capabilities":["completion","vision","tools"]})"))
            .can("vision"));
}

// Puts a script named xdg-open first on PATH. The script writes its first argument to a .tmp file
// and renames it, so the test never reads a half-written file.
TEST(SettingsCommands, OpensOnlyTheAppsFoldersInTheFileManager) {
    test::TempDir dir;
    const auto opener = dir / "bin" / "xdg-open";
    std::filesystem::create_directories(opener.parent_path());
    test::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + (dir / "opened").string() +
                                 ".tmp\"\nmv \"" + (dir / "opened").string() + ".tmp\" \"" +
                                 (dir / "opened").string() + "\"\n");
    // Without the execute bits, the lookup along PATH would not run the script.
    chmod(opener.c_str(), 0755);
    // The stand-in comes first; the system's folders stay for the tools its script runs.
    const char* system_path = std::getenv("PATH");
    test::ScopedEnv path("PATH",
                         (dir / "bin").string() + ":" + (system_path ? system_path : "/usr/bin:/bin"));
    const CoreConfig config = config_in(dir);

    // A known folder that does not exist yet is refused with its path. Any other name, including
    // an absolute path, is refused outright, so callers cannot open arbitrary folders.
    const auto missing = test::invoke(config, "open_folder", {{"which", "data"}});
    EXPECT_EQ(missing.error, "Ce dossier n'existe pas encore : " + (dir / "data").string());
    EXPECT_EQ(test::invoke(config, "open_folder", {{"which", "/etc"}}).error,
              "Ce dossier n'est pas l'un de ceux de ZUMLI AI.");

    std::filesystem::create_directories(dir / "data");
    const auto opened = test::invoke(config, "open_folder", {{"which", "data"}});
    ASSERT_TRUE(opened.ok) << opened.error;
    // The opener runs apart from the call, so the test polls for up to 20 seconds for the file it
    // writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(dir / "opened") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::read_file(dir / "opened"), (dir / "data").string() + "\n");

    // With PATH set to a folder that does not exist, no opener is found and the call fails with
    // the no-file-manager message.
    test::ScopedEnv no_path("PATH", (dir / "nowhere").string());
    EXPECT_EQ(test::invoke(config, "open_folder", {{"which", "data"}}).error,
              "Aucun gestionnaire de fichiers n'est disponible pour ouvrir ce dossier.");
}

TEST(SetupStatus, AnotherMachinesEngineIsNeverStartedHere) {
    test::TempDir dir;
    FakeEngine engine(json{{"models", json::array({"m"})}});
    CoreConfig config = config_in(dir, engine.host_port());
    const json up = json::parse(test::invoke(config, "setup_status", {{"model", "m"}}).value);
    EXPECT_EQ(up["ollama_up"], true);
    EXPECT_EQ(up["remote"], false);
    EXPECT_EQ(up["address"], "http://" + engine.host_port());

    engine.stop();
    config.hosts_counted_as_remote = {"127.0.0.1"};
    const json down = json::parse(test::invoke(config, "setup_status", {{"model", "m"}}).value);
    EXPECT_EQ(down["ollama_up"], false);
    EXPECT_EQ(down["remote"], true);
    const auto started = test::invoke(config, "start_ollama", json::object());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, std::string(kRemoteSilentPrefix) + "http://" + engine.host_port() + ".");
}

}  // namespace
}  // namespace zumli
