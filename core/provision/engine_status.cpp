#include "core/provision/engine_status.h"

#include <sys/stat.h>

#include <chrono>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/engine/engine_address.h"
#include "core/platform/posix/executable_search.h"

namespace zumli {

namespace {

constexpr std::chrono::seconds kProbeLimit{3};

// Anything of that name counts, as long as its metadata can be read.
bool present(const std::filesystem::path& path) {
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
    return "missing";
}

std::optional<std::filesystem::path> engine_dir(const CoreConfig& config) {
    if (!config.data_folder) return std::nullopt;
    return *config.data_folder / "ollama";
}

EngineState engine_state_of(const std::optional<std::filesystem::path>& install_dir) {
    if (!install_dir) return EngineState::ok;
    if (present(*install_dir / kEngineExecutable)) {
        return present(*install_dir / kInferenceServer) ? EngineState::ok : EngineState::broken;
    }
    return !find_executable_on_path(kEngineProgram).empty() ? EngineState::ok : EngineState::missing;
}

EngineState engine_state(const CoreConfig& config) {
    return engine_state_of(engine_dir(config));
}

std::optional<json> probe_engine_at(const std::string& base_url) {
    HttpRequest request;
    request.url = base_url + "/api/tags";
    request.total_timeout = kProbeLimit;
    request.max_body_bytes = kEngineJsonMaxBytes;
    const HttpResult result = http_fetch(request);
    if (result.failure != HttpFailure::none) return std::nullopt;
    auto parsed = parse_json_bounded(result.body, kEngineJsonLimits);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value);
}

std::optional<json> probe_engine(const CoreConfig& config) {
    return probe_engine_at(engine_base_url(config, LoopbackName::numeric));
}

bool model_listed(const json& tags, std::string_view model) {
    if (!tags.is_object()) return false;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) return false;
    const std::string tagged = std::string(model) + ":latest";
    for (const json& entry : *models) {
        std::string name;
        if (entry.is_object()) {
            const auto member = entry.find("name");
            if (member != entry.end() && member->is_string()) name = member->get<std::string>();
        }
        if (name == model || name == tagged) return true;
    }
    return false;
}

ordered_json setup_status(const CoreConfig& config, const std::string& model) {
    const EngineState engine = engine_state(config);
    const auto tags = probe_engine(config);
    ordered_json result;
    result["engine"] = std::string(engine_state_name(engine));
    result["ollama_up"] = tags.has_value();
    result["model_ready"] = tags.has_value() && model_listed(*tags, model);
    result["remote"] = !engine_is_local(config);
    result["address"] = engine_base_url(config, LoopbackName::host_name);
    result["kind"] = "ollama";
    result["problem"] = "";
    return result;
}

}  // namespace zumli
