// A small HTTP/1.1 file server on 127.0.0.1 for download tests: each path answers with a scripted status,
// body and way of sending it (announced length or not, chunk size, a connection dropped part-way). One
// connection per request, closed after the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zumli::test {

struct DownloadRoute {
    int status = 200;
    std::string reason = "OK";  // the status line's text, sent as given
    std::string body;
    bool announce_length = true;             // Content-Length, else the body ends when the connection closes
    std::size_t chunk_size = 64 * 1024;      // bytes per write
    std::optional<std::size_t> drop_after;   // close the connection after this many body bytes
    std::optional<std::size_t> stall_after;  // after this many body bytes, send nothing more until the end
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers (e.g. Location)
};

class DownloadServer {
  public:
    DownloadServer();  // listens at once on a free port
    ~DownloadServer();
    DownloadServer(const DownloadServer&) = delete;
    DownloadServer& operator=(const DownloadServer&) = delete;

    // Paths not served answer 404 "Not Found".
    void serve(const std::string& path, DownloadRoute route);
    std::string base_url() const;  // "http://127.0.0.1:PORT"
    std::vector<std::string> requested_paths() const;
    // How many answers on `path` have sent all they will (`stall_after`) and gone silent; waits for `count`.
    std::size_t stalls(const std::string& path) const;
    bool wait_for_stalls(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace zumli::test
