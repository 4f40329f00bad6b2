/*
 * Carries newline-delimited messages over a local tool server's pipes. Writes run under a lock on
 * a non-blocking descriptor, hold back SIGPIPE while they run, and give up once the server accepts
 * no bytes for kMcpWriteLimit. A reader thread launched by start polls the server's output, a
 * private wake pipe and the error stream. It hands each complete line to receive and appends error
 * text to a bounded log. close raises closing_, writes to the wake pipe so the reader's poll
 * returns, joins the reader, and then drops the write end.
 */
#include "core/tools/mcp_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/tools/mcp_message.h"

namespace zumli {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a server that has gone raises SIGPIPE, which would end the whole app: it is held back on this
// thread for the write and dropped if the write caused it.
class SigpipeHeld {
  public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the write is recorded, so the destructor leaves it
        // alone and drops only one raised by this write.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld() {
        if (raised_ && !was_pending_) {
            const timespec now{};
            // A zero timeout takes the pending SIGPIPE without waiting, before the old mask is
            // restored and the signal could be delivered.
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;
    void raised() { raised_ = true; }

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

}  // namespace

McpPipe::McpPipe(UniqueFd to_server, UniqueFd from_server, UniqueFd errors)
    : to_server_(std::move(to_server)), from_server_(std::move(from_server)), errors_(std::move(errors)) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_ = UniqueFd(wake[0]);
        wake_write_ = UniqueFd(wake[1]);
    }
    // Non-blocking, so a full pipe makes write return EAGAIN and the deadline in send can apply
    // instead of a blocking write.
    if (to_server_.valid()) set_nonblocking(to_server_.get());
}

McpPipe::~McpPipe() {
    close();
}

void McpPipe::start(std::function<void(std::string_view)> receive, std::function<void(std::string)> closed) {
    reader_ = std::thread([this, receive = std::move(receive), closed = std::move(closed)]() mutable {
        read_loop(std::move(receive), std::move(closed));
    });
}

std::optional<std::string> McpPipe::send(std::string_view line) {
    std::lock_guard lock(write_mutex_);
    if (closing_ || !to_server_.valid()) return std::string(kMcpServerEndedText);
    SigpipeHeld held;
    auto deadline = std::chrono::steady_clock::now() + kMcpWriteLimit;
    while (!line.empty()) {
        const ssize_t written = ::write(to_server_.get(), line.data(), line.size());
        if (written > 0) {
            line.remove_prefix(static_cast<std::size_t>(written));
            // The deadline restarts after each accepted chunk, so the limit bounds a stall, not
            // the whole write.
            deadline = std::chrono::steady_clock::now() + kMcpWriteLimit;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EPIPE) {
            held.raised();
            return std::string(kMcpServerEndedText);
        }
        if (written < 0 && errno != EAGAIN) return std::string(kMcpServerEndedText);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || closing_) return std::string(kMcpNotReadingText);
        pollfd ready{to_server_.get(), POLLOUT, 0};
        ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    }
    return std::nullopt;
}

void McpPipe::close() {
    closing_ = true;
    if (wake_write_.valid()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
    }
    // The reader is not joined from its own thread, so close may be called from within receive or
    // closed.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    // Taken after the join so that a send still running ends before the descriptor it writes to is
    // reset.
    std::lock_guard lock(write_mutex_);
    to_server_.reset();
}

std::string McpPipe::error_log() const {
    std::lock_guard lock(log_mutex_);
    return error_log_;
}

void McpPipe::keep_errors(std::string_view bytes) {
    std::lock_guard lock(log_mutex_);
    error_log_.append(bytes);
    if (error_log_.size() > kMcpErrorLogBytes) {
        // Cut at a line start where one is near, so the log opens on a whole line.
        std::size_t cut = error_log_.size() - kMcpErrorLogBytes;
        const std::size_t newline = error_log_.find('\n', cut);
        // Example: with 70,000 bytes, cut is 70,000 − 65,536 = 4,464; a newline at 5,000 is 536
        // bytes further on, under 1,024, so 5,001 bytes go and the log opens on a whole line.
        if (newline != std::string::npos && newline - cut < 1024) cut = newline + 1;
        error_log_.erase(0, cut);
    }
}

void McpPipe::read_loop(std::function<void(std::string_view)> receive,
                        std::function<void(std::string)> closed) {
    std::string pending;
    std::vector<char> chunk(kReadChunk);
    bool errors_open = errors_.valid();
    std::string reason;
    while (!closing_) {
        pollfd fds[3] = {{from_server_.get(), POLLIN, 0},
                         {wake_read_.get(), POLLIN, 0},
                         {errors_open ? errors_.get() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            reason = kMcpServerEndedText;
            break;
        }
        // A wake byte ends the loop with no reason, so closed is not called for an end that close
        // caused.
        if (fds[1].revents != 0) break;
        if (errors_open && fds[2].revents != 0) {
            const ssize_t got = ::read(errors_.get(), chunk.data(), chunk.size());
            if (got > 0)
                keep_errors(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                errors_open = false;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t got = ::read(from_server_.get(), chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            reason = kMcpServerEndedText;
            break;
        }
        // Only the newly read bytes are searched for a newline. Example: pending "abc" plus
        // "de\nf\n" gives the lines "abcde" and "f" and leaves pending empty.
        std::size_t scanned = pending.size();
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n', scanned); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            // A trailing carriage return is dropped so CRLF lines are read too; blank lines are
            // skipped.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) receive(line);
            start = end + 1;
        }
        pending.erase(0, start);
        // Only the unfinished tail is left here, so this catches a single line that grows past the
        // message bound without a newline.
        if (pending.size() > kMcpMessageMaxBytes) {
            reason = kMcpTooLargeText;
            break;
        }
    }
    // Whatever the server still wrote on its error stream says why it ended.
    while (errors_open) {
        pollfd ready{errors_.get(), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) break;
        const ssize_t got = ::read(errors_.get(), chunk.data(), chunk.size());
        if (got <= 0) break;
        keep_errors(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    // closed runs on the reader thread, with the French reason.
    if (!closing_ && !reason.empty()) closed(reason);
}

}  // namespace zumli
