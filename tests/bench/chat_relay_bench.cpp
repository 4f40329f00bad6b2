// How many reply fragments per second `chat` relays from the engine to a channel: the fake engine streams
// 100,000 short engine-shaped lines over loopback, and the sink stores each message as a page bridge would
// queue it. Prints the rate over wall-clock time and over the CPU time of the relaying thread alone. Usage:
// zumli-chat-relay-bench [LINES] [RUNS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/command/channel.h"
#include "core/engine/chat.h"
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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // One short fragment per line ("a", "b", …), sent in 64 KiB pieces as a busy engine would fill its
    // buffers.
    std::string reply;
    for (std::size_t i = 0; i < lines; ++i) reply.push_back(static_cast<char>('a' + i % 26));
    zumli::test::FakeEngine engine(
        zumli::json{{"chat", {{{"reply", reply}, {"fragment_chars", 1}, {"chunks", {65536}}}}}});
    const std::string url = engine.base_url() + "/api/chat";
    const std::vector<zumli::ChatMessage> messages = {{"user", "Bonjour", std::nullopt}};

    std::vector<double> wall_rates;
    std::vector<double> cpu_rates;
    for (int run = 0; run < runs; ++run) {
        auto sink = std::make_shared<QueueSink>();
        const double cpu_start = thread_cpu_seconds();
        const zumli::Outcome outcome = zumli::chat(url, "bench", messages, zumli::Channel(sink).as_sink());
        const auto end = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds() - cpu_start;
        const std::size_t relayed = sink->size();
        if (!outcome.ok() || relayed != lines + 1) {
            std::fprintf(stderr, "run %d failed: %s (%zu fragments)\n", run, outcome.error().c_str(),
                         relayed);
            return 1;
        }
        // From the first fragment on: the engine's own preparation of the answer is not the relay's cost.
        const double wall = std::chrono::duration<double>(end - sink->first()).count();
        wall_rates.push_back(static_cast<double>(relayed) / wall);
        cpu_rates.push_back(static_cast<double>(relayed) / cpu);
    }
    std::printf("chat relay: %zu fragments per run, %d runs\n", lines + 1, runs);
    std::printf("  wall clock (first fragment to completion): median %.0f fragments/s\n", median(wall_rates));
    std::printf("  relaying thread CPU time (request included): median %.0f fragments/s\n",
                median(cpu_rates));
    // Lines for scripts/bench's table: name | value | unit | target.
    std::printf("FIGURE chat relay, wall clock | %.0f | fragments/s | >= 200000\n", median(wall_rates));
    std::printf("FIGURE chat relay, relaying thread CPU | %.0f | fragments/s | >= 200000\n",
                median(cpu_rates));
    return 0;
}
