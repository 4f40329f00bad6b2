// The messages a connected tool server and the app exchange: JSON-RPC 2.0, one message per line on a local
// server's pipes. What arrives is read under bounds (size, depth, valid UTF-8) and sorted into the four
// kinds a peer may send; anything else, batches included, is refused with a French sentence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/bounded_json.h"
#include "core/common/json.h"

namespace zumli {

// One message: far above any tool list or result a model could take, far below what would hurt the app.
inline constexpr std::size_t kMcpMessageMaxBytes = std::size_t{8} << 20;
// Tool schemas nest a few levels; nothing legitimate comes near this.
inline constexpr std::size_t kMcpMessageMaxDepth = 64;
inline constexpr JsonLimits kMcpJsonLimits{kMcpMessageMaxBytes, kMcpMessageMaxDepth};

inline constexpr std::string_view kMcpTooLargeText =
    "Le serveur d’outils a envoyé un message trop volumineux.";
inline constexpr std::string_view kMcpInvalidText = "Le serveur d’outils a envoyé un message illisible.";
inline constexpr std::string_view kMcpBatchText =
    "Le serveur d’outils a envoyé un lot de messages, que ZUMLI n’accepte pas.";

// JSON-RPC's own error codes.
inline constexpr int kJsonRpcMethodNotFound = -32601;
inline constexpr int kJsonRpcInvalidParams = -32602;
inline constexpr int kJsonRpcInvalidRequest = -32600;

enum class McpKind { request, notification, result, error };

struct McpMessage {
    McpKind kind = McpKind::notification;
    json id;             // requests and answers: a string or an integer
    std::string method;  // requests and notifications
    json params;         // requests and notifications: an object, or null when absent
    json result;         // results
    int error_code = 0;  // errors
    std::string error_message;
};

struct McpDecoded {
    std::optional<McpMessage> message;
    std::string refusal;  // why the line was refused, when `message` is empty
};

// Reads one line from the peer.
McpDecoded decode_mcp_message(std::string_view line);

// The lines the app sends; each ends with '\n' and holds no other line break.
std::string mcp_request(long long id, std::string_view method, const json& params);
std::string mcp_notification(std::string_view method, const json& params);
std::string mcp_result(const json& id, const json& result);
std::string mcp_error(const json& id, int code, std::string_view message);

}  // namespace zumli
