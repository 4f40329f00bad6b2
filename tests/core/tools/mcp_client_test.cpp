#include "core/tools/mcp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tools/mcp_pipe.h"

namespace zumli {
namespace {

using namespace std::chrono_literals;

// The test server (Node.js) started on three pipes, in the behaviour `mode` names; killed at the end.
class ServerProcess {
  public:
    explicit ServerProcess(const char* mode) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execlp("node", "node", ZUMLI_MCP_TEST_SERVER, mode, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        pipe_ = std::make_unique<McpPipe>(UniqueFd(in[1]), UniqueFd(out[0]), UniqueFd(err[0]));
    }
    ~ServerProcess() {
        pipe_->close();
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    McpPipe& pipe() { return *pipe_; }

  private:
    pid_t pid_ = -1;
    std::unique_ptr<McpPipe> pipe_;
};

std::string first_text(const Outcome& called) {
    if (!called.ok()) return "failed: " + called.error();
    return called.value()["content"][0]["text"].get<std::string>();
}

std::vector<std::string> names_of(const ordered_json& tools) {
    std::vector<std::string> names;
    for (const auto& tool : tools) names.push_back(tool["name"].get<std::string>());
    return names;
}

TEST(McpClient, OpensListsEveryPageAndCallsATool) {
    ServerProcess server("tools");
    McpClient client(server.pipe(), {});
    const Outcome opened = client.initialize(CancelToken());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(client.server().name, "serveur-essai");
    EXPECT_EQ(client.server().protocol_version, "2025-11-25");
    EXPECT_EQ(client.server().instructions, "Essai.");

    const Outcome tools = client.list_tools(CancelToken());
    ASSERT_TRUE(tools.ok()) << tools.error();
    // Both pages, the tool without a schema left out, annotations kept.
    EXPECT_EQ(names_of(tools.value()), (std::vector<std::string>{"echo", "slow", "ask"}));
    EXPECT_EQ(tools.value()[1]["annotations"]["readOnlyHint"], true);
    EXPECT_EQ(tools.value()[2]["title"], "Demander");

    EXPECT_EQ(first_text(client.call_tool("echo", {{"text", "ligne 1\nligne « 2 »"}}, {}, CancelToken())),
              "ligne 1\nligne « 2 »");
    EXPECT_TRUE(client.ping(CancelToken()).ok());
    const Outcome unknown = client.call_tool("absent", json::object(), {}, CancelToken());
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown.value()["isError"], true);
}

TEST(McpClient, ProgressKeepsACallAliveAndCancellingTellsTheServer) {
    ServerProcess server("tools");
    // Each progress step comes well within the quiet limit, the whole call would not.
    McpClient client(server.pipe(), {}, 400ms);
    ASSERT_TRUE(client.initialize(CancelToken()).ok());
    std::vector<std::string> steps;
    const Outcome slow = client.call_tool(
        "slow", json::object(),
        [&](const McpProgress& step) {
            steps.push_back(step.message + " " + std::to_string(static_cast<int>(step.progress)) + "/" +
                            std::to_string(static_cast<int>(step.total.value_or(0))));
        },
        CancelToken());
    EXPECT_EQ(first_text(slow), "fini");
    EXPECT_EQ(steps, (std::vector<std::string>{"étape 1 1/3", "étape 2 2/3", "étape 3 3/3"}));

    CancelToken stop;
    std::atomic<int> seen{0};
    const Outcome hung = client.call_tool(
        "hang", json::object(),
        [&](const McpProgress&) {
            if (++seen == 2) stop.cancel();
        },
        stop);
    EXPECT_TRUE(hung.was_cancelled());
    // The server hears of it, and the connection still serves.
    EXPECT_EQ(first_text(client.call_tool("echo", {{"text", "encore"}}, {}, CancelToken())), "encore");
    for (int i = 0; i < 100 && server.pipe().error_log().find("cancelled") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(server.pipe().error_log().find("cancelled"), std::string::npos) << server.pipe().error_log();
}

TEST(McpClient, AnswersTheServersRequestsOnlyAsTheUserAllows) {
    ServerProcess server("tools");
    std::atomic<int> questions{0};
    std::atomic<int> tools_changed{0};
    McpHandlers handlers;
    handlers.roots = [] { return json::array({{{"uri", "file:///home/essai/projet"}, {"name", "projet"}}}); };
    handlers.elicit = [&](const json& params, std::function<void(json)> answer) {
        ++questions;
        EXPECT_EQ(params["message"], "Votre prénom ?");
        // Answered later, from another thread, as the page's dialog would.
        std::thread([answer] { answer({{"action", "accept"}, {"content", {{"prenom", "Zoé"}}}}); }).detach();
    };
    handlers.tools_changed = [&] { ++tools_changed; };
    McpClient client(server.pipe(), handlers);
    ASSERT_TRUE(client.initialize(CancelToken()).ok());
    // The server asks its unprompted question as soon as it is told the opening is done, so before it
    // answers this ping: no call of the user's is running then.
    ASSERT_TRUE(client.ping(CancelToken()).ok());

    EXPECT_EQ(json::parse(first_text(client.call_tool("ask", json::object(), {}, CancelToken()))),
              json({{"action", "accept"}, {"content", {{"prenom", "Zoé"}}}}));
    EXPECT_EQ(json::parse(first_text(
                  client.call_tool("roots", json::object(), {}, CancelToken())))["roots"][0]["uri"],
              "file:///home/essai/projet");
    // Asked right after the opening, while the user had started nothing: declined without a dialog.
    EXPECT_EQ(json::parse(first_text(client.call_tool("unprompted", json::object(), {}, CancelToken()))),
              json({{"action", "decline"}}));
    EXPECT_EQ(questions, 1);
    // A request the app never offered to serve.
    EXPECT_EQ(
        json::parse(first_text(client.call_tool("sampling", json::object(), {}, CancelToken())))["code"],
        kJsonRpcMethodNotFound);
    EXPECT_EQ(first_text(client.call_tool("change", json::object(), {}, CancelToken())), "changé");
    for (int i = 0; i < 100 && tools_changed == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(tools_changed, 1);
}

TEST(McpClient, WithoutRootsOrQuestionsOfferedTheServerIsToldNo) {
    ServerProcess server("tools");
    McpClient client(server.pipe(), {});
    ASSERT_TRUE(client.initialize(CancelToken()).ok());
    EXPECT_EQ(json::parse(first_text(client.call_tool("roots", json::object(), {}, CancelToken())))["code"],
              kJsonRpcMethodNotFound);
    EXPECT_EQ(json::parse(first_text(client.call_tool("ask", json::object(), {}, CancelToken())))["code"],
              kJsonRpcMethodNotFound);
}

// Each broken server: the French sentence its fault ends with, and whether the connection still serves.
TEST(McpClient, ABrokenServerEndsInAFrenchSentenceAndNothingHangs) {
    struct Case {
        const char* mode;
        std::string expected;
    };
    const Case cases[] = {
        {"old",
         "Ce serveur d’outils parle la version «\u202f2024-11-05\u202f» du protocole MCP, que ZUMLI ne "
         "prend pas en charge (versions acceptées\u202f: 2025-11-25 et 2025-06-18)."},
        {"silent", std::string(kMcpSilentText)},
        {"exit", std::string(kMcpServerEndedText)},
        {"huge", std::string(kMcpTooLargeText)},
        {"deep", std::string(kMcpTooLargeText)},
        {"flood", std::string(kMcpFloodText)},
        {"many", std::string(kMcpTooManyToolsText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ServerProcess server(c.mode);
        std::mutex mutex;
        std::string ended;
        McpHandlers handlers;
        handlers.ended = [&](const std::string& reason) {
            std::lock_guard lock(mutex);
            ended = reason;
        };
        McpClient client(server.pipe(), handlers, 1500ms);
        const Outcome opened = client.initialize(CancelToken());
        if (!opened.ok()) {
            EXPECT_EQ(opened.error(), c.expected);
            continue;
        }
        if (std::string(c.mode) == "exit") std::this_thread::sleep_for(300ms);
        const Outcome tools = client.list_tools(CancelToken());
        ASSERT_FALSE(tools.ok());
        EXPECT_EQ(tools.error(), c.expected);
    }
}

TEST(McpClient, StrayAnswersAndUnreadableLinesAreIgnored) {
    ServerProcess server("strays");
    McpClient client(server.pipe(), {});
    ASSERT_TRUE(client.initialize(CancelToken()).ok());
    const Outcome tools = client.list_tools(CancelToken());
    ASSERT_TRUE(tools.ok()) << tools.error();
    EXPECT_EQ(tools.value().size(), 3u);
    EXPECT_TRUE(client.ping(CancelToken()).ok());
}

TEST(McpMessage, DecodesTheFourKindsAndRefusesTheRest) {
    const struct {
        std::string_view line;
        std::optional<McpKind> kind;
        std::string_view refusal;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", McpKind::request, {}},
        {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})",
         McpKind::notification,
         {}},
        {R"({"jsonrpc":"2.0","id":"a","result":{}})", McpKind::result, {}},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"non"}})", McpKind::error, {}},
        {R"([{"jsonrpc":"2.0","id":1,"result":{}}])", std::nullopt, kMcpBatchText},
        {R"({"jsonrpc":"1.0","id":1,"result":{}})", std::nullopt, kMcpInvalidText},
        {R"({"jsonrpc":"2.0","id":{"x":1},"result":{}})", std::nullopt, kMcpInvalidText},
        {R"({"jsonrpc":"2.0","id":1,"method":"x","params":[1]})", std::nullopt, kMcpInvalidText},
        {R"({"jsonrpc":"2.0","result":{}})", std::nullopt, kMcpInvalidText},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", std::nullopt, kMcpInvalidText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const McpDecoded decoded = decode_mcp_message(c.line);
        ASSERT_EQ(decoded.message.has_value(), c.kind.has_value());
        if (c.kind)
            EXPECT_EQ(decoded.message->kind, *c.kind);
        else
            EXPECT_EQ(decoded.refusal, c.refusal);
    }
    // What the app sends stays on one line, whatever the text holds.
    const std::string sent = mcp_request(7, "tools/call", {{"arguments", {{"text", "a\nb\r\nc"}}}});
    EXPECT_EQ(sent.find('\n'), sent.size() - 1);
}

}  // namespace
}  // namespace zumli
