// The app's side of a conversation with one connected tool server (the Model Context Protocol): the opening
// handshake and its version, the server's tools, tool calls with their progress and cancellation, and the
// server's own requests (ping, the roots the user granted, questions for the user). Every wait ends: on the
// answer, on the caller's cancel, on the server's end, or when the server has said nothing for too long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/tools/mcp_message.h"
#include "core/tools/mcp_transport.h"

namespace zumli {

// The protocol versions spoken, newest first: the first is offered, either is accepted from the server.
inline constexpr std::string_view kMcpVersions[] = {"2025-11-25", "2025-06-18"};

inline constexpr std::size_t kMcpToolsMax = 1000;
inline constexpr std::size_t kMcpToolNameMax = 128;
// Pages of a listing followed before the server is taken to be looping.
inline constexpr std::size_t kMcpListPagesMax = 100;
// Messages per second that answer nothing of ours before the server is cut off.
inline constexpr int kMcpUnaskedPerSecondMax = 2000;

inline constexpr std::string_view kMcpTooManyToolsText = "Le serveur d’outils propose plus de 1 000 outils.";
inline constexpr std::string_view kMcpFloodText = "Le serveur d’outils envoie trop de messages.";
inline constexpr std::string_view kMcpSilentText = "Le serveur d’outils ne répond plus.";
inline constexpr std::string_view kMcpNotStartedText = "La connexion au serveur d’outils n’est pas établie.";

struct McpProgress {
    double progress = 0;
    std::optional<double> total;
    std::string message;
};

struct McpTool {
    std::string name;
    std::string title;
    std::string description;
    json input_schema;
    json annotations;  // readOnlyHint, destructiveHint, openWorldHint… or null
};

struct McpServer {
    std::string protocol_version;
    std::string name;
    std::string version;
    std::string instructions;
    json capabilities;
};

struct McpHandlers {
    // The roots the user granted this server, as the protocol's `roots` array; unset: roots not offered.
    std::function<json()> roots;
    // A question from the server for the user (elicitation/create's params), answered later through
    // `answer` with {action, content}; unset: elicitation not offered. Never called on the reader's behalf
    // while no tool call of the user's runs: such a request is declined.
    std::function<void(const json& params, std::function<void(json)> answer)> elicit;
    // The server's tool list changed: list it again.
    std::function<void()> tools_changed;
    // The connection ended without being closed by us, with the reason in French.
    std::function<void(const std::string&)> ended;
};

class McpClient {
  public:
    // `quiet_limit` is how long a request may wait without any word from the server (an answer or a
    // progress notification for it) before it fails.
    McpClient(McpTransport& transport, McpHandlers handlers,
              std::chrono::milliseconds quiet_limit = std::chrono::seconds(60));
    ~McpClient();
    McpClient(const McpClient&) = delete;
    McpClient& operator=(const McpClient&) = delete;

    // The opening handshake. Success carries the server's name, version and capabilities.
    Outcome initialize(const CancelToken& cancel);
    Outcome ping(const CancelToken& cancel);
    // Every tool, across pages, as an array of {name, title, description, inputSchema, annotations}; tools
    // without a usable name or schema are left out.
    Outcome list_tools(const CancelToken& cancel);
    // Calls a tool; `on_progress` runs (on the reader's thread, briefly) for each progress notification.
    // Cancelling sends the server a cancellation for the call.
    Outcome call_tool(const std::string& name, const json& arguments,
                      std::function<void(const McpProgress&)> on_progress, const CancelToken& cancel);
    // Tells the server its roots changed (when it was offered roots).
    void roots_changed();
    // Ends the connection; pending requests fail.
    void close();

    const McpServer& server() const { return server_; }

  private:
    struct Pending;

    Outcome request(std::string_view method, json params, const CancelToken& cancel,
                    std::function<void(const McpProgress&)> on_progress = {});
    void receive(std::string_view line);
    void ended(std::string reason);
    void answer_request(const McpMessage& message);
    void take_notification(const McpMessage& message);
    void take_answer(McpMessage message);
    bool count_unasked();

    McpTransport& transport_;
    McpHandlers handlers_;
    std::chrono::milliseconds quiet_limit_;
    McpServer server_;

    std::mutex mutex_;
    std::condition_variable changed_;
    long long next_id_ = 1;
    std::map<long long, std::shared_ptr<Pending>> pending_;
    int calls_running_ = 0;
    std::optional<std::string> end_reason_;
    std::string last_refusal_;  // why the server's last unreadable line was refused
    bool started_ = false;
    std::chrono::steady_clock::time_point unasked_window_{};
    int unasked_in_window_ = 0;
};

}  // namespace zumli
