// Channels for engine tests: each channel argument records what is sent on it, and a test can wait for
// messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shell/command_table.h"
#include "tests/support/recording_sink.h"

namespace zumli::test {

// The value {"channel": true} becomes a channel recording into `sink`.
class RecordingChannels final : public ChannelFactory {
  public:
    std::optional<Channel> make(const std::string&, const json& value) override {
        if (value.is_object() && value.contains("channel")) return Channel(sink);
        return std::nullopt;
    }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

inline const json kChannelValue = {{"channel", true}};

// Starts a command and returns the future of its outcome.
inline std::future<Outcome> start(const CommandTable& table, const std::string& name, const json& args,
                                  ChannelFactory& channels) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    table.invoke(name, args, channels, [promise](const Outcome& outcome) { promise->set_value(outcome); });
    return future;
}

inline Outcome finish(std::future<Outcome>& future, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    if (future.wait_for(timeout) != std::future_status::ready)
        return Outcome::failure("<test: no completion>");
    return future.get();
}

inline std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Async commands run on detached threads that finish their own teardown (the TLS library's per-thread state
// included) after the call has completed; waiting for them keeps a process that exits right after a test from
// cutting that teardown short.
inline void wait_for_threads(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (thread_count() > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zumli::test
