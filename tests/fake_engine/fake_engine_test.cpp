// The fake engine itself, as the other test suites use it: in process and as a program started like the
// engine.
#include "tests/fake_engine/fake_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/common/http_client.h"
#include "tests/support/temp_dir.h"

// The parent's environment is copied into the spawned program's environment.
extern char** environ;

namespace zumli {
namespace {

using test::FakeEngine;

// Every request gets a total time-out of 30 seconds.
HttpRequest request_for(std::string method, const std::string& url, std::string body,
                        std::string content_type) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    request.body = std::move(body);
    request.content_type = std::move(content_type);
    request.total_timeout = std::chrono::seconds(30);
    return request;
}
HttpResult get(const std::string& url) {
    return http_fetch(request_for("GET", url, "", ""));
}
HttpResult post(const std::string& url, const json& body) {
    return http_fetch(request_for("POST", url, body.dump(), "application/json"));
}

// Lists the model names from /api/tags in the order the engine returns them.
std::vector<std::string> tag_names(const std::string& base) {
    std::vector<std::string> names;
    const json answer = json::parse(get(base + "/api/tags").body);
    for (const auto& model : answer.at("models")) names.push_back(model.at("name"));
    return names;
}

TEST(FakeEngine, PullsInstallModelsAndScriptsFollowTheirOrder) {
    // The scenario has one installed model and requires chat models to be installed. It has a pull
    // of "bad" that fails, and two scripted chat replies for the model "s".
    FakeEngine engine(
        json{{"models", json::array({"qwen3:4b-instruct"})},
             {"require_models", true},
             {"pull", {{{"model", "bad"}, {"total", 10}, {"error_after", 2}, {"error", "no"}}}},
             {"chat", {{{"model", "s"}, {"reply", "un"}}, {{"model", "s"}, {"reply", "deux"}}}}});
    const std::string base = engine.base_url();
    EXPECT_EQ(get(base + "/").body, "Ollama is running");
    EXPECT_EQ(get(base + "/nowhere").status, 404);

    // A pull cut by an error line installs nothing.
    const auto failed = post(base + "/api/pull", {{"model", "bad"}});
    std::vector<json> lines;
    // Splits the streamed body into lines ended by '\n'; a last piece without a newline is
    // ignored.
    for (std::size_t at = 0, end; (end = failed.body.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(json::parse(failed.body.substr(at, end - at)));
    }
    ASSERT_EQ(lines.size(), 3U) << failed.body;
    EXPECT_EQ(lines[0], json({{"status", "pulling manifest"}}));
    EXPECT_EQ(lines[1]["total"], 10);
    EXPECT_FALSE(lines[1].contains("completed"));
    EXPECT_EQ(lines[2], json({{"error", "no"}}));
    const auto pulled = post(base + "/api/pull", {{"model", "qwen3"}, {"stream", true}});
    EXPECT_EQ(pulled.status, 200);
    EXPECT_NE(pulled.body.rfind("{\"status\":\"success\"}\n"), std::string::npos);
    // The untagged "qwen3" is listed as "qwen3:latest" after the preset model, and the failed
    // "bad" pull added nothing.
    EXPECT_EQ(tag_names(base), (std::vector<std::string>{"qwen3:4b-instruct", "qwen3:latest"}));

    const json whole = {
        {"model", "qwen3"}, {"stream", false}, {"messages", {{{"role", "user"}, {"content", "Salut"}}}}};
    // With no scripted entry for the model, the reply echoes the user's message.
    EXPECT_EQ(json::parse(post(base + "/api/chat", whole).body)["message"]["content"], "Écho : Salut");
    json missing = whole;
    missing["model"] = "absent";
    const auto refused = post(base + "/api/chat", missing);
    // require_models makes a chat for a model that is not installed fail with 404.
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, R"({"error":"model 'absent' not found"})");
    // Scripted entries for a model are used in order, the last one repeating.
    json scripted = whole;
    scripted["model"] = "s";
    for (const char* expected : {"un", "deux", "deux"}) {
        EXPECT_EQ(json::parse(post(base + "/api/chat", scripted).body)["message"]["content"], expected);
    }
}

TEST(FakeEngine, RunsAsAProgramConfiguredByItsEnvironment) {
    test::TempDir dir;
    std::string address;
    {
        FakeEngine probe;  // a free port, released for the program
        // The probe is destroyed at the end of this block, and its port is then expected to be
        // free for the spawned program.
        address = probe.host_port();
    }
    const auto scenario = dir / "scenario.json";
    test::write_file(scenario, R"({"chat":[{"reply":"premier"}]})");
    // These variables give the program its address, its scenario file, its record folder and a
    // start delay.
    std::vector<std::string> variables = {
        "OLLAMA_HOST=" + address, "ZUMLI_FAKE_ENGINE_SCENARIO=" + scenario.string(),
        "ZUMLI_FAKE_ENGINE_RECORD=" + dir.path().string(), "ZUMLI_FAKE_ENGINE_START_DELAY_MS=300"};
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = ZUMLI_FAKE_ENGINE_EXECUTABLE;
    std::string serve = "serve";
    char* argv[] = {program.data(), serve.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir / "stdout").string();
    // Standard output goes to a file, so the test can check that the program writes nothing there.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const std::string base = "http://" + address;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 50 ms for up to 30 s, which covers the 300 ms start delay. If the program never
    // answers, the checks below fail.
    while (get(base + "/").status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const json request = {{"model", "m"}, {"stream", false}, {"messages", json::array()}};
    EXPECT_EQ(json::parse(post(base + "/api/chat", request).body)["message"]["content"], "premier");
    test::write_file(scenario,
                     R"({"chat":[{"status":503,"error":"occupé"}]})");  // re-read on the next request
    const auto busy = post(base + "/api/chat", request);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, R"({"error":"occupé"})");

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test::read_file(dir / "stdout"), "");
    const std::string recorded = test::read_file(dir / "requests.ndjson");
    // The body is recorded as a JSON string holding the request's JSON text, so
    // json(request.dump()).dump() gives the same escaped form. No authorization key appears, since
    // none was sent.
    const std::string chat_line =
        R"({"method":"POST","path":"/api/chat","body":)" + json(request.dump()).dump() + "}\n";
    // The last two lines of the record must be the two chat requests; the readiness probes come
    // before them.
    EXPECT_EQ(recorded.substr(recorded.size() - 2 * chat_line.size()), chat_line + chat_line);
}

}  // namespace
}  // namespace zumli
