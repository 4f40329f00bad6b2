/*
 * Runs an HTTP/1.1 server that stands in for the local engine in tests. The constructor binds a
 * listening socket and starts an acceptor thread, which gives each accepted connection its own
 * worker thread. A worker reads requests one after another, records each, asks the ScenarioState
 * for a PlannedResponse under the shared mutex, then writes it with optional delays, chunking,
 * truncation or no answer at all. Every thread shares one State: its mutex guards the scenario,
 * the script, the records and the open descriptors, and its condition variable wakes waiters.
 * stop() wakes every blocking poll through a self-pipe, shuts down the connections and joins the
 * threads.
 */
#include "tests/fake_engine/fake_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/fake_engine/scenario.h"

namespace zumli::test {
namespace {

// Upper bound on the bytes buffered while looking for the end of a request head; past it,
// read_request gives up on the connection.
constexpr std::size_t kMaxHeadBytes = 1 << 20;

// Only fills the reason phrase of the status line; any status not listed here gets the generic
// "Status".
std::string reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Trailing carriage returns are also stripped, so a head line split by getline on '\n' loses its
// '\r'. A text made only of blanks becomes empty.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Pairs a connection thread with a flag it sets when serve returns, so the acceptor can join
// finished threads without blocking. The flag is shared between the lambda and the list entry.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

// Shared by the acceptor, the workers and the public methods; FakeEngine holds it through a
// shared_ptr.
struct FakeEngine::State {
    FakeEngineOptions options;
    int listen_fd = -1;
    // stop() writes a byte to the write end, which makes the read end readable and wakes every
    // poll watching it.
    int stop_pipe[2] = {-1, -1};
    std::uint16_t port = 0;
    // stopping is read without the mutex by every thread; stopped is touched only by stop().
    std::atomic<bool> stopping{false};
    bool stopped = false;

    mutable std::mutex mutex;
    mutable std::condition_variable requests_changed;
    json scenario = json::object();
    // The text of the scenario file as last read; it is empty when the file was missing, so a file
    // appearing or vanishing also counts as a change.
    std::optional<std::string> last_file_text;
    ScenarioState script;
    std::vector<RecordedRequest> requests;
    std::set<int> open_fds;
    std::size_t abandoned = 0;

    std::thread acceptor;
    std::list<Worker> workers;  // touched by the acceptor only, then by stop() once the acceptor has ended

    // 1: readable, 0: time-out, -1: stopping.
    int wait_readable(int fd, int timeout_ms) const {
        // Polls the socket together with the stop pipe, so stop() can end even a wait that has no
        // time-out. Stopping wins even when the socket is also readable. EINTR restarts the poll
        // with the full time-out.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (stopping.load() || (fds[1].revents & POLLIN) != 0) return -1;
            // A poll error other than EINTR is reported as -1, the same as stopping.
            if (ready <= 0) return ready < 0 ? -1 : 0;
            return 1;
        }
    }

    // False when the engine stops during the pause, or when the client closes `client` (when given).
    bool pause(long milliseconds, int client = -1, bool* client_gone = nullptr) const {
        // A pause of zero or less returns at once, still reporting false once the engine is
        // stopping.
        if (milliseconds <= 0) return !stopping.load();
        // POLLRDHUP reports the peer closing its side even while nothing is being read. With no
        // client, poll gets only the first entry.
        pollfd fds[2] = {{stop_pipe[0], POLLIN, 0}, {client, POLLRDHUP, 0}};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            // Rounded up: a pause of 1 ms must wait, not end at once.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The loop ends only at the deadline, on stop, or when the client hangs up; any other
            // wake-up polls again for the time left.
            if (left.count() <= 0) return !stopping.load();
            const int ready = ::poll(fds, client >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (stopping.load() || (fds[0].revents & POLLIN) != 0) return false;
            if (ready > 0 && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                if (client_gone != nullptr) *client_gone = true;
                return false;
            }
        }
    }

    // Blocks until data arrives or the engine stops, then appends what a single recv returns, at
    // most 64 KiB. A recv of 0 (peer closed) or an error ends the connection.
    bool read_more(int fd, std::string& buffer) const {
        if (wait_readable(fd, -1) != 1) return false;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE. After a partial send the
    // rest is sent; a send of zero bytes or a failed send reports false.
    static bool send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Called from serve with the mutex held. With a scenario file, the file is read again on every
    // request. Any change in its text restarts the script, so scripted answers begin again from
    // the first. A missing file gives an empty object.
    json current_scenario() {
        if (!options.scenario_file) return scenario;
        std::optional<std::string> text;
        if (std::ifstream file(*options.scenario_file, std::ios::binary); file) {
            std::ostringstream content;
            content << file.rdbuf();
            text = content.str();
        }
        if (text != last_file_text) {
            script.restart_script();
            last_file_text = text;
        }
        if (!text) return json::object();
        // With exceptions turned off, bad input gives a discarded value, so a half-written file
        // cannot throw out of the worker thread.
        json parsed = json::parse(*text, nullptr, false);
        if (parsed.is_discarded()) return "the scenario file is not valid JSON";  // reported as a 500 answer
        return parsed;
    }

    // The line is appended under the mutex, and waiters are notified after the lock is released.
    // The replace error handler writes a body that is not valid UTF-8 with replacement characters
    // instead of throwing. The authorization key appears only when that header was sent.
    void record(const RecordedRequest& request) {
        {
            const std::lock_guard lock(mutex);
            requests.push_back(request);
            if (options.record_folder) {
                ordered_json line;
                line["method"] = request.method;
                line["path"] = request.path;
                line["body"] = request.body;
                if (!request.authorization.empty()) line["authorization"] = request.authorization;
                std::ofstream out(*options.record_folder / "requests.ndjson",
                                  std::ios::binary | std::ios::app);
                out << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
            }
        }
        requests_changed.notify_all();
    }

    // The client closed the connection before the whole answer to `request` was sent.
    void record_abandoned(const RecordedRequest& request) {
        // During stop() the engine shuts down every connection itself, so those closings are not
        // counted.
        if (stopping.load()) return;
        {
            const std::lock_guard lock(mutex);
            ++abandoned;
            if (options.record_folder) {
                ordered_json line;
                line["path"] = request.path;
                line["at_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
                std::ofstream out(*options.record_folder / "abandoned.ndjson",
                                  std::ios::binary | std::ios::app);
                out << line.dump() << '\n';
            }
        }
        requests_changed.notify_all();
    }

    // Reads one request from the connection; false when the peer closed it or the engine stops.
    bool read_request(int fd, std::string& buffer, RecordedRequest& request, bool& keep_alive) const {
        std::size_t head_end;
        // Reads until the blank line that ends the head. A head longer than kMaxHeadBytes, a
        // closed peer or stopping all drop the connection.
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeadBytes || !read_more(fd, buffer)) return false;
        }
        std::istringstream head(buffer.substr(0, head_end));
        std::string line;
        std::getline(head, line);
        std::istringstream request_line(line);
        std::string target;
        std::string version;
        request_line >> request.method >> target >> version;
        request.path = target.substr(0, target.find('?'));
        // Only HTTP/1.1 keeps the connection open by default; a "Connection: close" header below
        // turns that off. version still carries the line's '\r', which trim removes.
        keep_alive = trim(version) == "HTTP/1.1";
        std::optional<std::size_t> length;
        bool chunked = false;
        while (std::getline(head, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(trim(line.substr(0, colon)));
            // The Authorization value keeps its case; the other values are lower-cased before they
            // are compared.
            if (name == "authorization") request.authorization = trim(line.substr(colon + 1));
            const std::string value = lower(trim(line.substr(colon + 1)));
            if (name == "content-length") length = std::stoull(value);
            if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) chunked = true;
            if (name == "connection" && value == "close") keep_alive = false;
        }
        // Drops the head and its "\r\n\r\n"; what is left belongs to the body or to the next
        // request on the connection.
        buffer.erase(0, head_end + 4);
        request.body.clear();
        if (chunked) {
            for (;;) {
                std::size_t line_end;
                while ((line_end = buffer.find("\r\n")) == std::string::npos) {
                    if (!read_more(fd, buffer)) return false;
                }
                // Each chunk is a hex size line, the data, then CRLF. For example,
                // "5\r\nhello\r\n" gives line_end 1 and size 5, and needs 1+2+5+2 = 10 bytes
                // buffered before it is taken.
                const std::size_t size = std::stoull(buffer.substr(0, line_end), nullptr, 16);
                while (buffer.size() < line_end + 2 + size + 2) {
                    if (!read_more(fd, buffer)) return false;
                }
                request.body.append(buffer, line_end + 2, size);
                buffer.erase(0, line_end + 2 + size + 2);
                if (size == 0) break;  // trailers are not used by any client of ours
            }
        } else if (length) {
            // Exactly Content-Length bytes are taken, and what follows stays buffered for the next
            // request. With neither header the body stays empty.
            while (buffer.size() < *length) {
                if (!read_more(fd, buffer)) return false;
            }
            request.body = buffer.substr(0, *length);
            buffer.erase(0, *length);
        }
        return true;
    }

    // Sends the planned answer; false when the connection must be closed afterwards.
    bool respond(int fd, const RecordedRequest& request, const PlannedResponse& planned, bool keep_alive) {
        // Splits the work so that record_abandoned is reached from a single place, whichever way
        // the answer ended.
        bool client_gone = false;
        const bool go_on = respond_or_stop(fd, request, planned, keep_alive, client_gone);
        if (client_gone) record_abandoned(request);
        return go_on;
    }

    bool respond_or_stop(int fd, const RecordedRequest& request, const PlannedResponse& planned,
                         bool keep_alive, bool& client_gone) {
        // The client's bytes are read and thrown away until it closes or the engine stops; both
        // count as the client being gone, and record_abandoned ignores the second.
        if (planned.hang) {
            // Never answer; wait for the peer to give up or for the engine to stop.
            std::string ignored;
            while (read_more(fd, ignored)) ignored.clear();
            client_gone = true;
            return false;
        }
        // The delay watches for a hang-up, so a client that gives up during it is recorded as
        // abandoned.
        if (!pause(planned.delay_ms, fd, &client_gone)) return false;
        std::size_t total = 0;
        // Content-Length is the sum of all the pieces even when drop_after_bytes cuts the body
        // short, so the client sees a truncated answer.
        for (const auto& piece : planned.pieces) total += piece.size();
        std::string head =
            "HTTP/1.1 " + std::to_string(planned.status) + " " + reason_phrase(planned.status) + "\r\n";
        if (!planned.content_type.empty()) head += "Content-Type: " + planned.content_type + "\r\n";
        head += planned.chunked ? "Transfer-Encoding: chunked\r\n"
                                : "Content-Length: " + std::to_string(total) + "\r\n";
        if (!keep_alive) head += "Connection: close\r\n";
        head += "\r\n";
        if (!send_all(fd, head)) {
            client_gone = true;
            return false;
        }
        // A HEAD answer is the head alone; a planned model is not added for it.
        if (request.method == "HEAD") return keep_alive;

        // The model is added after the head goes out and before the body, under the mutex, because
        // other workers plan from the same script.
        if (planned.adds_model) {
            const std::lock_guard lock(mutex);
            script.add_model(*planned.adds_model);
        }
        // Example: with pieces "abc" and "def" and drop_after_bytes 4, the loop sends "abc", then
        // "d", and stops with a budget of 0.
        std::size_t budget = planned.drop_after_bytes.value_or(total);
        for (std::size_t i = 0; i < planned.pieces.size() && budget > 0; ++i) {
            // The chunk delay falls only between pieces, never before the first one.
            if (i > 0 && !pause(planned.chunk_delay_ms, fd, &client_gone)) return false;
            std::string_view piece = planned.pieces[i];
            if (piece.size() > budget) piece = piece.substr(0, budget);
            budget -= piece.size();
            // Skipping empty pieces keeps a zero-size chunk from ending the chunked body early.
            if (piece.empty()) continue;
            std::string framed;
            if (planned.chunked) {
                std::ostringstream size;
                size << std::hex << piece.size();
                framed = size.str() + "\r\n" + std::string(piece) + "\r\n";
            } else {
                framed = std::string(piece);
            }
            if (!send_all(fd, framed)) {
                client_gone = true;
                return false;
            }
        }
        // Closing after a cut body lets the client see the answer end before its declared length.
        if (planned.drop_after_bytes && *planned.drop_after_bytes < total) return false;
        if (planned.drop_after_bytes && planned.chunked) return false;  // the closing chunk is never sent
        if (planned.chunked && !send_all(fd, "0\r\n\r\n")) return false;
        return keep_alive;
    }

    // The buffer lives across requests, so bytes read past one request start the next. Each
    // request is recorded before it is planned, so wait_for_requests sees it even when the answer
    // hangs.
    void serve(int fd) {
        std::string buffer;
        while (!stopping.load()) {
            RecordedRequest request;
            bool keep_alive = false;
            if (!read_request(fd, buffer, request, keep_alive)) break;
            record(request);
            PlannedResponse planned;
            {
                const std::lock_guard lock(mutex);
                planned = script.plan(current_scenario(), request);
            }
            if (!respond(fd, request, planned, keep_alive)) break;
        }
        {
            // fd is removed from open_fds before it is closed, so stop() never shuts down a
            // descriptor number the system has reused.
            const std::lock_guard lock(mutex);
            open_fds.erase(fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    void accept_loop() {
        // Ends when the wait reports stopping or a poll error. A failed accept is simply retried.
        while (wait_readable(listen_fd, -1) == 1) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                const std::lock_guard lock(mutex);
                open_fds.insert(fd);
            }
            // Finished workers are joined on each new connection, so the list does not grow with
            // every connection a test opens; stop() joins the rest.
            for (auto it = workers.begin(); it != workers.end();) {
                if (it->done->load()) {
                    it->thread.join();
                    it = workers.erase(it);
                } else {
                    ++it;
                }
            }
            auto done = std::make_shared<std::atomic<bool>>(false);
            workers.push_back({std::thread([this, fd, done] {
                                   serve(fd);
                                   done->store(true);
                               }),
                               done});
        }
    }
};

FakeEngine::FakeEngine(json scenario, FakeEngineOptions options) : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.options = std::move(options);
    state.scenario = std::move(scenario);
    // Both ends of the pipe are created before the socket, so the error path below can close them.
    if (::pipe2(state.stop_pipe, O_CLOEXEC) != 0) throw std::runtime_error("fake engine: pipe failed");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(state.options.port);
    // Only IPv4 literals are parsed, so "localhost" is mapped to 127.0.0.1.
    const std::string host = state.options.host == "localhost" ? "127.0.0.1" : state.options.host;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("fake engine: not an IPv4 address: " + state.options.host);
    }
    state.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(state.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (state.listen_fd < 0 ||
        ::bind(state.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state.listen_fd, 128) != 0) {
        // errno is read before the close calls below can overwrite it.
        const std::string reason = std::strerror(errno);
        if (state.listen_fd >= 0) ::close(state.listen_fd);
        ::close(state.stop_pipe[0]);
        ::close(state.stop_pipe[1]);
        throw std::runtime_error("fake engine: cannot listen on " + host + ":" +
                                 std::to_string(state.options.port) + ": " + reason);
    }
    // Reads back the port the system picked when options.port is 0.
    socklen_t length = sizeof address;
    ::getsockname(state.listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    state.port = ntohs(address.sin_port);
    // The thread holds a reference to State, which stays alive because stop(), called by the
    // destructor, joins this thread.
    state.acceptor = std::thread([&state] { state.accept_loop(); });
}

FakeEngine::~FakeEngine() {
    stop();
}

// Acts only once. The flag and the pipe byte make every poll give up. The acceptor is joined
// first, so the workers list stops changing. Shutting down the open connections makes blocked
// reads and writes fail, so the workers return and can be joined. The listening socket and the
// pipe are closed last, because the threads were polling them.
void FakeEngine::stop() {
    State& state = *state_;
    if (state.stopped) return;
    state.stopped = true;
    state.stopping.store(true);
    const char byte = 'x';
    [[maybe_unused]] const auto written = ::write(state.stop_pipe[1], &byte, 1);
    state.acceptor.join();
    {
        const std::lock_guard lock(state.mutex);
        for (const int fd : state.open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : state.workers) worker.thread.join();
    state.workers.clear();
    ::close(state.listen_fd);
    ::close(state.stop_pipe[0]);
    ::close(state.stop_pipe[1]);
}

std::uint16_t FakeEngine::port() const {
    return state_->port;
}

std::string FakeEngine::host_port() const {
    return "127.0.0.1:" + std::to_string(state_->port);
}

std::string FakeEngine::base_url() const {
    return "http://" + host_port();
}

void FakeEngine::set_scenario(json scenario) {
    const std::lock_guard lock(state_->mutex);
    state_->scenario = std::move(scenario);
    state_->script.restart_script();
}

std::vector<RecordedRequest> FakeEngine::requests() const {
    const std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void FakeEngine::clear_requests() {
    const std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

bool FakeEngine::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate guards against spurious wake-ups and returns true at once when enough requests
    // are already recorded.
    return state_->requests_changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

}  // namespace zumli::test

namespace zumli::test {

std::size_t FakeEngine::abandoned_answers() const {
    const std::lock_guard lock(state_->mutex);
    return state_->abandoned;
}

bool FakeEngine::wait_for_abandoned_answers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Uses the same condition variable, which record_abandoned also notifies.
    return state_->requests_changed.wait_for(lock, timeout, [&] { return state_->abandoned >= count; });
}

}  // namespace zumli::test
