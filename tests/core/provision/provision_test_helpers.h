// Shared pieces of the provisioning tests: environment changes undone at the end of a test, and calls through
// the app's command table with recorded channels.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/command_registry.h"
#include "tests/support/recording_sink.h"

namespace zumli::test {

// Sets or unsets one environment variable for the object's lifetime, and restores the earlier
// value (or unsets the variable) on destruction; copying is deleted so the restore happens only
// once.
class ScopedEnv {
  public:
    // The old value is copied into a string before setenv can replace it; a nullopt `value` unsets
    // the variable.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The argument value "@channel" becomes a channel recorded in `sink`.
class RecordingChannels final : public ChannelFactory {
  public:
    std::optional<Channel> make(const std::string&, const json& value) override {
        if (value == "@channel") return Channel(sink);
        return std::nullopt;
    }
    // Every channel made shares this one sink, so the messages from all channel arguments land in
    // one ordered list.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

struct Invocation {
    bool ok = false;
    std::string value;  // compact JSON of the result
    std::string error;
    std::vector<std::string> messages;  // channel messages, compact JSON, in order
    std::chrono::milliseconds elapsed{0};
};

// Runs a command through a table built once per process and blocks until its completion callback
// fires. The promise is held by shared pointer, so the callback stays valid even if it runs after
// invoke has given up.
inline Invocation invoke(const std::string& name, const json& args) {
    static const CommandTable table = build_command_table();
    RecordingChannels channels;
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    const auto start = std::chrono::steady_clock::now();
    table.invoke(name, args, channels, [promise](const Outcome& outcome) { promise->set_value(outcome); });
    Invocation result;
    // After five minutes the test fails, and a default Invocation with ok false is returned.
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not complete";
        return result;
    }
    // elapsed runs from just before the call until completion, so it includes work done
    // asynchronously.
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const Outcome outcome = future.get();
    result.ok = outcome.ok();
    result.value = outcome.value().dump();
    result.error = outcome.error();
    result.messages = channels.sink->messages();
    return result;
}

}  // namespace zumli::test
