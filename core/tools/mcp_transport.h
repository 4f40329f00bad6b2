// How the app reaches a connected tool server: lines of JSON-RPC each way. A local server's pipes are one
// transport; the network's will be another.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zumli {

inline constexpr std::string_view kMcpServerEndedText = "Le serveur d’outils s’est arrêté.";

class McpTransport {
  public:
    virtual ~McpTransport() = default;

    // Starts handing each line the server sends to `receive`, then its end to `closed` with the reason (a
    // French sentence), both on a thread of the transport. Called once.
    virtual void start(std::function<void(std::string_view)> receive,
                       std::function<void(std::string)> closed) = 0;

    // One line (ending with '\n') to the server; the reason, in French, when it could not be sent.
    virtual std::optional<std::string> send(std::string_view line) = 0;

    // Stops reading and writing; `closed` has run (or will never run) once it returns.
    virtual void close() = 0;
};

}  // namespace zumli
