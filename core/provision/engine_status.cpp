#include "core/provision/engine_status.h"

#include <sys/stat.h>

#include <chrono>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/engine/engine_models.h"
#include "core/platform/posix/executable_search.h"
#include "core/settings/engine_address.h"

namespace zumli {

namespace {

// Anything of that name counts, as long as its metadata can be read.
bool present(const std::filesystem::path& path) {
    // stat succeeds for files and folders alike, so a folder with the expected name also counts.
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view engine_state_name(EngineState state) {
    switch (state) {
        case EngineState::ok:
            return "ok";
        case EngineState::missing:
            return "missing";
        case EngineState::broken:
            return "broken";
    }
    // Reached only for a value outside the enumerators, which is reported as missing.
    return "missing";
}

EngineState engine_state_of(const std::optional<std::filesystem::path>& install_dir) {
    // Without a data folder there is nothing to inspect, so the engine is taken as ok.
    if (!install_dir) return EngineState::ok;
    if (present(*install_dir / kEngineExecutable)) {
        return present(*install_dir / kInferenceServer) ? EngineState::ok : EngineState::broken;
    }
    // Example: with no bin/ollama in the folder but ollama on PATH, the state is ok.
    return !find_executable_on_path(kEngineProgram).empty() ? EngineState::ok : EngineState::missing;
}

EngineState engine_state(const CoreConfig& config) {
    return engine_state_of(engine_dir(config));
}

std::optional<json> probe_engine(const CoreConfig& config) {
    return probe_engine_at(engine_base_url(config, LoopbackName::numeric));
}

}  // namespace zumli
