// zumli-invoke NAME [ARGS_JSON]: runs one command through the app's command table from a terminal.
// An argument whose value is the string "@channel" becomes a channel; each message sent on it is printed as
// "KEY COMPACT_JSON" the moment it is sent. The outcome is printed last: "ok COMPACT_JSON" (exit 0),
// "error TEXT" (exit 1) or, once Ctrl+C (SIGINT) has cancelled the running command, "cancelled" (exit 130).
// A second Ctrl+C ends the program without waiting.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/commands/command_registry.h"
#include "core/common/bounded_json.h"
#include "core/config/core_config_env.h"

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
    const std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingSink final : public zumli::ChannelSink {
  public:
    explicit PrintingSink(std::string key) : key_(std::move(key)) {}
    void deliver(std::string message) noexcept override { print_line(key_ + " " + message); }

  private:
    std::string key_;
};

class TerminalChannels final : public zumli::ChannelFactory {
  public:
    std::optional<zumli::Channel> make(const std::string& key, const zumli::json& value) override {
        if (value.is_string() && value.get<std::string>() == "@channel") {
            return zumli::Channel(std::make_shared<PrintingSink>(key));
        }
        return std::nullopt;
    }
};

// SIGINT is blocked in every thread and taken here instead, so cancelling runs as ordinary code.
void watch_interrupts(const sigset_t& interrupts, const zumli::CancelToken& cancel) {
    std::thread([interrupts, cancel] {
        for (int taken = 0;;) {
            int signal_number = 0;
            if (sigwait(&interrupts, &signal_number) != 0) continue;
            if (++taken > 1) std::_Exit(130);
            cancel.cancel();
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: zumli-invoke NAME [ARGS_JSON]\n";
        return 2;
    }
    zumli::json args = zumli::json::object();
    if (argc == 3) {
        auto parsed = zumli::parse_json_bounded(argv[2], zumli::kPageJsonLimits);
        if (!parsed.ok()) {
            std::cerr << "zumli-invoke: ARGS_JSON "
                      << (parsed.status == zumli::JsonStatus::over_limit ? "is nested too deep or too large"
                                                                         : "is not JSON")
                      << "\n";
            return 2;
        }
        args = std::move(parsed.value);
    }
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);  // before any thread starts, so all inherit it
    const zumli::CancelToken cancel;
    watch_interrupts(interrupts, cancel);

    const zumli::CommandTable table = zumli::build_command_table(zumli::core_config_from_environment());
    TerminalChannels channels;

    std::mutex mutex;
    std::condition_variable done;
    std::optional<zumli::Outcome> outcome;
    table.invoke(
        argv[1], args, channels,
        [&](const zumli::Outcome& result) {
            const std::lock_guard lock(mutex);
            outcome = result;
            done.notify_one();
        },
        cancel);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return outcome.has_value(); });
    if (outcome->ok()) {
        print_line("ok " +
                   outcome->value().dump(-1, ' ', false, zumli::ordered_json::error_handler_t::replace));
        std::fflush(stdout);
        std::_Exit(0);  // running tasks (none, normally) are not waited for
    }
    if (outcome->was_cancelled()) {
        print_line("cancelled");
        std::_Exit(130);
    }
    print_line("error " + outcome->error());
    std::fflush(stdout);
    std::_Exit(1);
}
