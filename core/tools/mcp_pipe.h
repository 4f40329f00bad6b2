// A local tool server's standard input, output and error as a transport: newline-delimited messages out and
// in, each incoming line bounded, the error stream kept as a bounded log for « Détails ». The process itself
// is started and ended by its owner; this class only owns the three descriptors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "core/platform/posix/fd_io.h"
#include "core/tools/mcp_transport.h"

namespace zumli {

// What is kept of the server's error stream: its last lines, enough to say why it failed.
inline constexpr std::size_t kMcpErrorLogBytes = 64 * 1024;
// A server that reads nothing for this long while a message waits to be written is given up on.
inline constexpr std::chrono::seconds kMcpWriteLimit{10};

inline constexpr std::string_view kMcpNotReadingText = "Le serveur d’outils ne lit plus ce qu’on lui envoie.";

class McpPipe final : public McpTransport {
  public:
    // `to_server` is the server's standard input, `from_server` its output, `errors` its error stream (or an
    // invalid descriptor when it is not kept).
    McpPipe(UniqueFd to_server, UniqueFd from_server, UniqueFd errors);
    ~McpPipe() override;
    McpPipe(const McpPipe&) = delete;
    McpPipe& operator=(const McpPipe&) = delete;

    void start(std::function<void(std::string_view)> receive,
               std::function<void(std::string)> closed) override;
    std::optional<std::string> send(std::string_view line) override;
    void close() override;

    // The end of what the server wrote on its error stream, at most kMcpErrorLogBytes.
    std::string error_log() const;

  private:
    void read_loop(std::function<void(std::string_view)> receive, std::function<void(std::string)> closed);
    void keep_errors(std::string_view bytes);

    std::mutex write_mutex_;
    UniqueFd to_server_;
    UniqueFd from_server_;
    UniqueFd errors_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    std::atomic<bool> closing_{false};
    std::thread reader_;
    mutable std::mutex log_mutex_;
    std::string error_log_;
};

}  // namespace zumli
