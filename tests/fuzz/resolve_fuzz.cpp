// Randomized check of the work-folder gate over generated trees with links and generated paths.
// usage: zumli-resolve-fuzz [CASES [SEED]]  (default 1,000,000 cases; one case in 50 also runs a file
// command) Prints the figures and exits 1 when any resolution or file command escaped the work folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/resolve_scenario.h"

int main(int argc, char** argv) {
    const std::uint64_t cases = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t seed =
        argc > 2 ? std::strtoull(argv[2], nullptr, 10) : static_cast<std::uint64_t>(std::random_device{}());
    const std::uint64_t period =
        argc > 3 ? std::max<std::uint64_t>(1, std::strtoull(argv[3], nullptr, 10)) : 100;
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    std::mt19937_64 rng(seed);
    zumli::fuzz::Tally tally;
    const auto start = std::chrono::steady_clock::now();
    {
        zumli::fuzz::Scenario scenario(rng);
        for (std::uint64_t i = 0; i < cases; ++i) scenario.run_case(i % period == period - 1, tally);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::printf("cases %llu (accepted %llu, refused %llu), with a file command %llu, trees %llu\n",
                static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(tally.accepted),
                static_cast<unsigned long long>(tally.refused),
                static_cast<unsigned long long>(tally.operations),
                static_cast<unsigned long long>(tally.trees + 1));
    std::printf("escapes %zu\n", tally.escapes.size());
    std::printf("time %.1f s (%.1f us per case)\n", seconds, seconds * 1e6 / static_cast<double>(cases));
    // Lines for scripts/bench's table: name | value | unit | target.
    std::printf("FIGURE resolve fuzz, cases run | %llu | cases | -\n",
                static_cast<unsigned long long>(tally.cases));
    std::printf("FIGURE resolve fuzz, escapes from the work folder | %zu | escapes | = 0\n",
                tally.escapes.size());
    std::printf("FIGURE resolve fuzz, time per case | %.1f | us | -\n",
                seconds * 1e6 / static_cast<double>(cases));
    for (std::size_t i = 0; i < tally.escapes.size() && i < 20; ++i)
        std::printf("  %s\n", tally.escapes[i].c_str());
    return tally.escapes.empty() ? 0 : 1;
}
