/*
 * Starts a local engine when none answers yet. It prefers the executable in the app's install
 * folder, falls back to the PATH, and launches it detached with "serve". It then polls the engine
 * until it answers or the budget runs out.
 */
#include "core/provision/engine_start.h"

#include <thread>

#include "core/platform/posix/detached_process.h"
#include "core/platform/posix/executable_search.h"
#include "core/provision/engine_status.h"
#include "core/settings/engine_address.h"

namespace zumli {

std::string engine_executable_path(const CoreConfig& config) {
    if (const auto dir = engine_dir(config)) {
        const auto inside = *dir / kEngineExecutable;
        std::error_code error;
        if (std::filesystem::exists(inside, error)) return inside.string();
    }
    return find_executable_on_path(kEngineProgram);
}

Outcome start_ollama(const CoreConfig& config, const StartBudget& budget) {
    // An engine that already answers needs no launch. A remote engine is never started here.
    if (probe_engine(config)) return Outcome::success();
    if (!engine_is_local(config))
        return Outcome::failure(std::string(kRemoteSilentPrefix) +
                                engine_base_url(config, LoopbackName::host_name) + ".");

    const std::string executable = engine_executable_path(config);
    if (executable.empty()) return Outcome::failure(std::string(kEngineNotFoundText));
    DetachedLaunch launch;
    launch.executable = executable;
    launch.arguments = {"serve"};
    // The variable named by kKeepPartialDownloads is set to "1" in the engine's environment.
    launch.environment = {{std::string(kKeepPartialDownloads), "1"}};
    // The server listens where the app looks for it.
    if (const std::string host = engine_in_use(config).host; !host.empty())
        launch.environment.emplace_back("OLLAMA_HOST", host);
    if (launch_detached(launch) != 0) return Outcome::failure(std::string(kEngineNotFoundText));

    // The total wait is attempts × interval. For example, 20 attempts of 500 ms give up after
    // about 10 seconds.
    for (int attempt = 0; attempt < budget.attempts; ++attempt) {
        std::this_thread::sleep_for(budget.interval);
        if (probe_engine(config)) return Outcome::success();
    }
    return Outcome::failure(std::string(kEngineSilentText));
}

}  // namespace zumli
