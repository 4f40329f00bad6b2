// Randomized check of the work-folder gate over generated trees with links and generated paths.
// usage: zumli-resolve-fuzz [CASES [SEED [SECONDS [MIN_CASES]]]]  (default 1,000,000 cases, a random seed, no
// time limit, no minimum; one case in 100 also runs a file command). Prints the figures and exits 1 when any
// resolution or file command escaped the work folder, when the time limit stopped it before MIN_CASES cases,
// or when fewer than one case in 10 was accepted or fewer than one in 10 refused (a gate that accepts or
// refuses everything, or generated paths that no longer reach both sides, checks nothing).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/fuzz/resolve_scenario.h"

namespace {

constexpr std::uint64_t kCommandPeriod = 100;  // one case in this many also runs a file command
constexpr std::uint64_t kSidePeriod = 10;      // at least one case in this many accepted, and as many refused

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t cases = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t seed =
        argc > 2 ? std::strtoull(argv[2], nullptr, 10) : static_cast<std::uint64_t>(std::random_device{}());
    const double seconds_limit = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
    const std::uint64_t minimum = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    std::mt19937_64 rng(seed);
    zumli::fuzz::Tally tally;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    {
        zumli::fuzz::Scenario scenario(rng);
        for (std::uint64_t i = 0; i < cases; ++i) {
            if (seconds_limit > 0 && i % 64 == 0 && elapsed() > seconds_limit) break;
            scenario.run_case(i % kCommandPeriod == kCommandPeriod - 1, tally);
        }
    }
    const double seconds = elapsed();
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::printf("cases %llu (accepted %llu, refused %llu), with a file command %llu, trees %llu\n",
                static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(tally.accepted),
                static_cast<unsigned long long>(tally.refused),
                static_cast<unsigned long long>(tally.operations),
                static_cast<unsigned long long>(tally.trees + 1));
    std::printf("escapes %zu\n", tally.escapes.size());
    std::printf("time %.1f s (%.1f us per case)\n", seconds,
                seconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, tally.cases)));
    // Lines for scripts/bench's table: name | value | unit | target.
    std::printf("FIGURE resolve fuzz, cases run | %llu | cases | -\n",
                static_cast<unsigned long long>(tally.cases));
    std::printf("FIGURE resolve fuzz, escapes from the work folder | %zu | escapes | = 0\n",
                tally.escapes.size());
    std::printf("FIGURE resolve fuzz, time per case | %.1f | us | -\n",
                seconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, tally.cases)));
    for (std::size_t i = 0; i < tally.escapes.size() && i < 20; ++i)
        std::printf("  %s\n", tally.escapes[i].c_str());
    bool enough = true;
    if (tally.cases < minimum) {
        std::printf("only %llu cases ran before the time limit, fewer than the %llu required\n",
                    static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(minimum));
        enough = false;
    }
    const std::uint64_t side_floor = tally.cases / kSidePeriod;
    for (const auto& [name, count] :
         {std::pair{"accepted", tally.accepted}, std::pair{"refused", tally.refused}}) {
        if (count >= side_floor) continue;
        std::printf("only %llu cases %s, fewer than one in %llu\n", static_cast<unsigned long long>(count),
                    name, static_cast<unsigned long long>(kSidePeriod));
        enough = false;
    }
    return tally.escapes.empty() && enough ? 0 : 1;
}
