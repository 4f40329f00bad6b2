// What a command's confinement adds to its start: `true` run through run_command with no confinement (a plain
// /bin/sh), with Landlock alone, with the command's own namespaces plus Landlock, with the system call filter
// added, and with the web through pasta added, taken in turn so that the machine's load falls on all alike
// (after one warm-up each). Prints the median wall-clock time of each, the extra cost of each over none
// beside the goal, and the load average. Usage: zumli-command-start-bench [RUNS]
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
    bool filter;
    bool web;
    CommandConfinement confinement{};
    std::vector<double> times{};
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The milliseconds `true` took under `mode`, or a negative number when it failed.
double start_ms(const Mode& mode, const std::string& work) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run_command(work, "true", 30, mode.confinement);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.ok() || outcome.value()["code"] != 0) {
        std::fprintf(stderr, "%s: the command failed: %s\n", mode.name,
                     outcome.ok() ? outcome.value().dump().c_str() : outcome.error().c_str());
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    test::TempDir home;
    test::TempDir work;
    CoreConfig config;
    config.temporary_folder = temporary_folder();
    config.bubblewrap = find_executable_on_path("bwrap");
    config.command_guest = ZUMLI_COMMAND_GUEST_EXECUTABLE;
    config.home = home.path().string();
    config.data_folder = home.path() / ".local" / "share" / "zumli-ai";

    config.pasta = find_executable_on_path("pasta");
    std::vector<Mode> modes{{"none", false, false, false, false},
                            {"landlock", true, false, false, false},
                            {"namespaces+landlock", true, true, false, false},
                            {"+ seccomp", true, true, true, false},
                            {"+ network (pasta)", true, true, true, true}};
    if (landlock_abi() == 0) {
        std::fprintf(stderr, "this kernel offers no Landlock: only the unconfined start is measured\n");
        modes.resize(1);
    }
    for (Mode& mode : modes) {
        config.confine_commands = mode.confine;
        config.command_namespaces = mode.namespaces;
        CommandPreferences preferences;
        preferences.web = mode.web;
        mode.confinement = command_confinement(config, preferences);
        mode.confinement.syscall_filter = mode.filter;
        const Outcome warm = run_command(work.path().string(), "true", 30, mode.confinement);
        if (!warm.ok()) return 1;
        std::fprintf(stderr, "%s: the result says sandbox %s, network %s, memory %s\n", mode.name,
                     warm.value()["sandbox"].get<std::string>().c_str(),
                     warm.value()["network"].get<std::string>().c_str(),
                     warm.value()["memory"].get<std::string>().c_str());
    }
    for (int run = 0; run < runs; ++run) {
        for (Mode& mode : modes) {
            const double ms = start_ms(mode, work.path().string());
            if (ms < 0) return 1;
            mode.times.push_back(ms);
        }
    }
    const double floor = median(modes[0].times);
    std::printf("FIGURE command start (true), no confinement, median of %d | %.1f | ms | floor\n", runs,
                floor);
    for (std::size_t i = 1; i < modes.size(); ++i) {
        const double ms = median(modes[i].times);
        std::printf("FIGURE command start (true), %s, median of %d | %.1f | ms | -\n", modes[i].name, runs,
                    ms);
        std::printf("FIGURE command start, extra for %s | %.1f | ms | <= 30\n", modes[i].name, ms - floor);
    }
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("FIGURE command start, load average (1, 5, 15 min) | %.2f %.2f %.2f | - | -\n", load[0],
                    load[1], load[2]);
    return 0;
}
