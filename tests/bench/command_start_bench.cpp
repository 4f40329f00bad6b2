// What a command's confinement adds to its start: `true` run through run_command fifty times (after one
// warm-up) with no confinement, with Landlock alone and with the command's own namespaces plus Landlock,
// each in a fresh work folder. Prints the median wall-clock time of each and the extra cost of each
// confinement over none. Usage: zumli-command-start-bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/core_config.h"
#include "core/platform/posix/executable_search.h"
#include "core/platform/posix/landlock.h"
#include "core/platform/posix/private_files.h"
#include "core/workspace/run_command.h"
#include "core/workspace/workspace_commands.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zumli;

struct Mode {
    const char* name;
    bool confine;
    bool namespaces;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median milliseconds of `runs` commands `true`, or a negative number when one of them failed.
double median_start_ms(const Mode& mode, int runs) {
    test::TempDir home;
    test::TempDir work;
    CoreConfig config;
    config.temporary_folder = temporary_folder();
    config.bubblewrap = find_executable_on_path("bwrap");
    config.command_guest = ZUMLI_COMMAND_GUEST_EXECUTABLE;
    config.home = home.path().string();
    config.data_folder = home.path() / ".local" / "share" / "zumli-ai";
    config.confine_commands = mode.confine;
    config.command_namespaces = mode.namespaces;
    const CommandConfinement confinement = command_confinement(config, CommandPreferences());
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_command(work.path().string(), "true", 30, confinement);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.ok() || outcome.value()["code"] != 0) {
            std::fprintf(stderr, "%s: the command failed: %s\n", mode.name,
                         outcome.ok() ? outcome.value().dump().c_str() : outcome.error().c_str());
            return -1;
        }
        if (run == 0) {
            std::fprintf(stderr, "%s: sandbox %s\n", mode.name,
                         outcome.value()["sandbox"].get<std::string>().c_str());
            continue;  // the warm-up: caches filled, the guest program read once
        }
        times.push_back(ms);
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const Mode none{"none", false, false};
    const Mode landlock{"landlock", true, false};
    const Mode full{"namespaces+landlock", true, true};
    const double floor = median_start_ms(none, runs);
    if (floor < 0) return 1;
    std::printf("FIGURE command start (true), no confinement, median of %d | %.1f | ms | floor\n", runs,
                floor);
    if (landlock_abi() == 0) {
        std::fprintf(stderr, "this kernel offers no Landlock: the confined starts cannot be measured\n");
        return 0;
    }
    for (const Mode* mode : {&landlock, &full}) {
        const double ms = median_start_ms(*mode, runs);
        if (ms < 0) return 1;
        std::printf("FIGURE command start (true), %s, median of %d | %.1f | ms | -\n", mode->name, runs, ms);
        std::printf("FIGURE command start, extra for %s | %.1f | ms | <= 30\n", mode->name, ms - floor);
    }
    return 0;
}
