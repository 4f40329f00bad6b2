// The one way core tests call a command: through a command table, with every channel argument whose value is
// kChannelValue recorded in order, and the outcome awaited with a time limit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/command/command_table.h"
#include "core/commands/command_registry.h"
#include "core/common/core_config.h"
#include "tests/support/recording_sink.h"

namespace zumli::test {

// The argument value that becomes a recorded channel.
inline const json kChannelValue = "@channel";

// Each channel argument records into the same `sink`; any other value is not a channel.
class RecordingChannels final : public ChannelFactory {
  public:
    std::optional<Channel> make(const std::string&, const json& value) override {
        if (value == kChannelValue) return Channel(sink);
        return std::nullopt;
    }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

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

// A finished call, results as compact JSON text.
struct Invocation {
    bool ok = false;
    std::string value;  // compact JSON of the result
    std::string error;
    std::vector<std::string> messages;  // channel messages, compact JSON, in order
    std::chrono::milliseconds elapsed{0};
};

inline Invocation invoke(const CommandTable& table, const std::string& name, const json& args) {
    RecordingChannels channels;
    const auto begin = std::chrono::steady_clock::now();
    auto future = start(table, name, args, channels);
    Invocation result;
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not complete";
        return result;
    }
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    const Outcome outcome = future.get();
    result.ok = outcome.ok();
    result.value = outcome.value().dump();
    result.error = outcome.error();
    result.messages = channels.sink->messages();
    return result;
}

// Through the app's whole table built with `config`.
inline Invocation invoke(const CoreConfig& config, const std::string& name, const json& args) {
    return invoke(build_command_table(config), name, args);
}

// Settings that reach nothing outside the test: the engine at `engine_host` (empty: the default address) and
// no data folder unless given.
inline CoreConfig config_for(std::string engine_host,
                             std::optional<std::filesystem::path> data_folder = std::nullopt) {
    CoreConfig config;
    config.engine_host = std::move(engine_host);
    config.data_folder = std::move(data_folder);
    return config;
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
