// How many reply fragments per second `chat` relays from the engine to a channel, through the local engine's
// lines and through an OpenAI-compatible server's events: the fake engine streams
// 100,000 short engine-shaped lines over loopback, and the sink stores each message as a page bridge would
// queue it. Prints the rate over wall-clock time and over the CPU time of the relaying thread alone. Usage:
// zumli-chat-relay-bench [LINES] [RUNS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/command/channel.h"
#include "core/engine/chat.h"
#include "core/engine/openai_client.h"
#include "tests/fake_engine/fake_engine.h"

namespace {

class QueueSink final : public zumli::ChannelSink {
  public:
    void deliver(std::string message) noexcept override {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) first_ = std::chrono::steady_clock::now();
        queue_.push_back(std::move(message));
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::chrono::steady_clock::time_point first() const {
        const std::lock_guard lock(mutex_);
        return first_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> queue_;
    std::chrono::steady_clock::time_point first_;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Rates {
    double wall = 0;  // fragments per second, first fragment to completion
    double cpu = 0;   // fragments per second of the relaying thread's CPU time, request included
};

using Relay = std::function<zumli::Outcome(const zumli::MessageSink&)>;

// The rates of one whole reply relayed into a sink, or nothing when the run failed or relayed fewer than
// `expected` messages.
std::optional<Rates> measure_once(const char* name, std::size_t expected, const Relay& relay) {
    auto sink = std::make_shared<QueueSink>();
    const double cpu_start = thread_cpu_seconds();
    const zumli::Outcome outcome = relay(zumli::Channel(sink).as_sink());
    const auto end = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_seconds() - cpu_start;
    const std::size_t relayed = sink->size();
    if (!outcome.ok() || relayed < expected) {
        std::fprintf(stderr, "%s failed: %s (%zu fragments)\n", name, outcome.error().c_str(), relayed);
        return std::nullopt;
    }
    // From the first fragment on: the engine's own preparation of the answer is not the relay's cost.
    const double wall = std::chrono::duration<double>(end - sink->first()).count();
    return Rates{static_cast<double>(relayed) / wall, static_cast<double>(relayed) / cpu};
}

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    Rates medians() const { return {median(wall), median(cpu)}; }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // One short fragment per line or event ("a", "b", …), sent in 64 KiB pieces as a busy engine would fill
    // its buffers; the same reply through the local engine's lines and an OpenAI-compatible server's events.
    std::string reply;
    for (std::size_t i = 0; i < lines; ++i) reply.push_back(static_cast<char>('a' + i % 26));
    const zumli::json scripted = {{"reply", reply}, {"fragment_chars", 1}, {"chunks", {65536}}};
    zumli::test::FakeEngine engine(zumli::json{{"chat", {scripted}}, {"completions", {scripted}}});
    const std::vector<zumli::ChatMessage> messages = {{"user", "Bonjour", std::nullopt}};

    const zumli::OpenAiServer server{engine.base_url() + "/v1", ""};
    const Relay local_relay = [&](const zumli::MessageSink& sink) {
        return zumli::chat(engine.base_url() + "/api/chat", "bench", messages, sink);
    };
    const Relay openai_relay = [&](const zumli::MessageSink& sink) {
        return zumli::openai_chat(server, "bench", messages, sink);
    };
    // The two protocols take turns, so that both meet the same state of the machine (its clock speed, its
    // other load) and their ratio does not drift with it.
    Samples local_samples;
    Samples openai_samples;
    for (int run = 0; run < runs; ++run) {
        const auto local_run = measure_once("local engine", lines, local_relay);
        const auto openai_run = measure_once("OpenAI-compatible server", lines, openai_relay);
        if (!local_run || !openai_run) return 1;
        local_samples.wall.push_back(local_run->wall);
        local_samples.cpu.push_back(local_run->cpu);
        openai_samples.wall.push_back(openai_run->wall);
        openai_samples.cpu.push_back(openai_run->cpu);
    }
    const Rates local = local_samples.medians();
    const Rates openai = openai_samples.medians();
    std::printf("chat relay: %zu fragments per run, %d runs\n", lines, runs);
    std::printf("  local engine: wall %.0f, thread CPU %.0f fragments/s\n", local.wall, local.cpu);
    std::printf("  OpenAI-compatible server: wall %.0f, thread CPU %.0f fragments/s\n", openai.wall,
                openai.cpu);
    // Lines for scripts/bench's table: name | value | unit | target.
    std::printf("FIGURE chat relay, wall clock | %.0f | fragments/s | >= 200000\n", local.wall);
    std::printf("FIGURE chat relay, relaying thread CPU | %.0f | fragments/s | >= 200000\n", local.cpu);
    std::printf("FIGURE chat relay, OpenAI-compatible events, relaying thread CPU | %.0f | fragments/s | -\n",
                openai.cpu);
    std::printf(
        "FIGURE chat relay, cost per fragment, OpenAI-compatible events against local lines | %.2f | x | "
        "<= 1.5\n",
        local.cpu / openai.cpu);
    return 0;
}
