/*
 * Serves scripted HTTP answers on the loopback interface. The constructor binds a port chosen by
 * the kernel and starts an acceptor thread, which polls the listener and a wake pipe. Each
 * accepted connection gets its own thread that reads one request, looks up its path and writes
 * that route's answer. All threads share State through a shared_ptr, and its mutex guards the
 * routes, the request log, the stall counts and the thread list. The destructor sets stopping,
 * wakes the acceptor and joins the threads before closing the descriptors.
 */
#include "tests/support/download_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zumli::test {

// The destructor writes to wake to end the acceptor's poll. stopping is read without the mutex by
// every thread.
struct DownloadServer::State {
    int listener = -1;
    int wake[2] = {-1, -1};
    std::uint16_t port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    std::map<std::string, DownloadRoute> routes;
    std::vector<std::string> requested;
    std::map<std::string, std::size_t> stalls;  // answers that went silent, by path
    std::condition_variable stalled;
    std::vector<std::thread> connections;
    std::atomic<bool> stopping{false};
};

namespace {

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A partial send advances the view, and the loop sends the rest.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void answer(DownloadServer::State& state, int fd) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB; any request body is left
    // unread. A peer that closes or fails first gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    // The path is the request line's second field with any query removed: "GET /a.bin?x=1
    // HTTP/1.1" gives "/a.bin".
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);

    DownloadRoute route;
    {
        const std::lock_guard lock(state.mutex);
        // Every parsed request is logged, including requests for paths that are not served.
        state.requested.push_back(path);
        const auto found = state.routes.find(path);
        if (found != state.routes.end()) {
            route = found->second;
        } else {
            route.status = 404;
            route.reason = "Not Found";
            route.body = "not found";
        }
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (route.announce_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!send_all(fd, head)) return;

    // Sending stops at the smaller of drop_after and stall_after, and each of them defaults to the
    // body size. For example, with a 1000-byte body and drop_after 300, 300 bytes go out and the
    // connection thread then closes the socket.
    const std::size_t limit =
        std::min(route.drop_after.value_or(route.body.size()), route.stall_after.value_or(route.body.size()));
    std::size_t offset = 0;
    // stopping is checked between chunks so that the destructor does not wait for a long body.
    while (offset < limit && !state.stopping) {
        const std::size_t size = std::min(route.chunk_size, limit - offset);
        if (!send_all(fd, std::string_view(route.body).substr(offset, size))) return;
        offset += size;
    }
    // A stalled server: the connection stays open and silent until the server stops.
    if (route.stall_after && offset == limit) {
        // A stall is counted only after the whole prefix up to the limit has gone out, so a failed
        // send or a stop never counts as one.
        const std::lock_guard lock(state.mutex);
        ++state.stalls[path];
        state.stalled.notify_all();
    }
    while (route.stall_after && !state.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void accept_loop(const std::shared_ptr<DownloadServer::State>& state) {
    while (!state->stopping) {
        // poll blocks with no timeout, and only a byte on the wake pipe or a new connection ends
        // it.
        pollfd watched[2] = {{state->listener, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0 || state->stopping) return;
        const int fd = accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const std::lock_guard lock(state->mutex);
        // Each connection thread holds its own copy of the shared_ptr. It is stored under the
        // mutex so that the destructor can join it.
        state->connections.emplace_back([state, fd] {
            answer(*state, fd);
            shutdown(fd, SHUT_WR);
            close(fd);
        });
    }
}

}  // namespace

DownloadServer::DownloadServer() : state_(std::make_shared<State>()) {
    state_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state_->listener < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state_->listener, 64) != 0 ||
        getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(state_->wake, O_CLOEXEC) != 0) {
        close(state_->listener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    state_->port = ntohs(address.sin_port);
    state_->acceptor = std::thread(accept_loop, state_);
}

// The acceptor is joined first so that no thread is added afterwards. The connection threads are
// moved out under the lock and joined outside it, because answer takes the same mutex.
DownloadServer::~DownloadServer() {
    state_->stopping = true;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = write(state_->wake[1], &byte, 1);
    state_->acceptor.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(state_->mutex);
        connections.swap(state_->connections);
    }
    for (auto& connection : connections) connection.join();
    close(state_->listener);
    close(state_->wake[0]);
    close(state_->wake[1]);
}

void DownloadServer::serve(const std::string& path, DownloadRoute route) {
    const std::lock_guard lock(state_->mutex);
    state_->routes[path] = std::move(route);
}

std::string DownloadServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::vector<std::string> DownloadServer::requested_paths() const {
    const std::lock_guard lock(state_->mutex);
    return state_->requested;
}

std::size_t DownloadServer::stalls(const std::string& path) const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->stalls.find(path);
    return found == state_->stalls.end() ? 0 : found->second;
}

bool DownloadServer::wait_for_stalls(const std::string& path, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate is checked again on each notify from answer. It returns true at once if enough
    // stalls are already counted, and false on timeout.
    return state_->stalled.wait_for(lock, timeout, [&] {
        const auto found = state_->stalls.find(path);
        return found != state_->stalls.end() && found->second >= count;
    });
}

}  // namespace zumli::test
