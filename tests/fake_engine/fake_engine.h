// A test double of the local engine's HTTP API (GET /, GET /api/tags, POST /api/chat, POST /api/pull), driven
// by a JSON scenario. It listens on a real socket, serves each connection on its own thread and records every
// request byte for byte. The scenario format is described in tests/fake_engine/README.md.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"

namespace zumli::test {

struct RecordedRequest {
    std::string method;
    std::string path;           // without the query string
    std::string body;           // exactly the bytes received (chunked request bodies decoded)
    std::string authorization;  // the Authorization header's value; empty when none was sent
};

struct FakeEngineOptions {
    std::string host = "127.0.0.1";  // an IPv4 address, or "localhost"
    std::uint16_t port = 0;          // 0: a free port chosen by the system
    // When set, the scenario is read from this file on every request (missing file: the defaults);
    // otherwise the scenario given to the constructor or to set_scenario() is used.
    std::optional<std::filesystem::path> scenario_file;
    // When set, each request is appended as one JSON line {"method","path","body"} to
    // <folder>/requests.ndjson.
    std::optional<std::filesystem::path> record_folder;
};

class FakeEngine {
  public:
    // Starts listening at once; throws std::runtime_error when the address cannot be bound.
    explicit FakeEngine(json scenario = json::object(), FakeEngineOptions options = {});
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT"
    std::string base_url() const;
    // "127.0.0.1:PORT", the form OLLAMA_HOST takes.
    std::string host_port() const;

    // Replaces the scenario; scripted responses start again from the first one. Models added by pulls stay.
    void set_scenario(json scenario);

    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    // Waits until at least `count` requests have been received; false on time-out.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Answers the client gave up on: it closed the connection before the whole answer was sent (a hanging
    // answer included). With a record folder each one is also appended to <folder>/abandoned.ndjson as
    // {"path","at_ms"} (milliseconds since the Unix epoch, when the engine saw the connection closed).
    std::size_t abandoned_answers() const;
    bool wait_for_abandoned_answers(std::size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Closes the listening socket and every open connection (hanging ones included) and joins all threads.
    void stop();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace zumli::test
