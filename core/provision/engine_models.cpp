/*
 * Lists the models the running engine reports from its tags reply, as name and size pairs. It then
 * asks the engine's /api/show about each of the first kModelDescriptionLimit models to mark which
 * ones handle images. Each description is a separate POST bounded in time and size. A model the
 * engine cannot describe is simply marked without vision.
 */
#include "core/provision/engine_models.h"

#include <algorithm>
#include <chrono>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/provision/engine_status.h"

namespace zumli {

namespace {

// Each description request gets at most 3 seconds overall and 4 MiB of body.
constexpr std::chrono::seconds kDescriptionLimit{3};
constexpr std::size_t kDescriptionMaxBytes = std::size_t{4} << 20;

// The engine's description of one model, or nothing when it gives none (an older engine, a model gone).
std::optional<json> describe_model_at(const std::string& base_url, const std::string& model) {
    HttpRequest request;
    request.method = "POST";
    request.url = base_url + "/api/show";
    request.body = json{{"model", model}}.dump();
    request.content_type = "application/json";
    request.total_timeout = kDescriptionLimit;
    request.max_body_bytes = kDescriptionMaxBytes;
    const HttpResult result = http_fetch(request);
    // Any transport failure, any status other than 200, or JSON beyond kEngineJsonLimits gives
    // nothing. The model then counts as lacking vision.
    if (result.failure != HttpFailure::none || result.status != 200) return std::nullopt;
    auto parsed = parse_json_bounded(result.body, kEngineJsonLimits);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value);
}

}  // namespace

// True only when "capabilities" is an array with the string "vision" among its items.
bool describes_vision(const json& show) {
    if (!show.is_object()) return false;
    const auto capabilities = show.find("capabilities");
    if (capabilities == show.end() || !capabilities->is_array()) return false;
    return std::any_of(capabilities->begin(), capabilities->end(),
                       [](const json& capability) { return capability == "vision"; });
}

// Entries without a string name are skipped. A missing or non-unsigned size becomes 0. At most
// kModelListLimit models are kept.
std::optional<ordered_json> installed_models(const json& tags) {
    if (!tags.is_object()) return std::nullopt;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) return std::nullopt;
    ordered_json list = ordered_json::array();
    for (const json& entry : *models) {
        if (list.size() >= kModelListLimit) break;
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string()) continue;
        std::uint64_t size = 0;
        if (const auto bytes = entry.find("size"); bytes != entry.end() && bytes->is_number_unsigned())
            size = bytes->get<std::uint64_t>();
        ordered_json item;
        item["name"] = name->get<std::string>();
        item["size"] = size;
        list.push_back(std::move(item));
    }
    return list;
}

Outcome list_models_at(const std::string& base_url) {
    const auto tags = probe_engine_at(base_url);
    auto models = tags ? installed_models(*tags) : std::nullopt;
    if (!models) return Outcome::failure(std::string(kNoEngineAtPrefix) + base_url + ".");
    std::size_t described = 0;
    for (auto& model : *models) {
        bool vision = false;
        // The counter advances for every model, so only the first kModelDescriptionLimit are asked
        // about, and the rest get vision false.
        if (described++ < kModelDescriptionLimit) {
            const auto show = describe_model_at(base_url, model["name"].get<std::string>());
            vision = show && describes_vision(*show);
        }
        model["vision"] = vision;
    }
    return Outcome::success(std::move(*models));
}

}  // namespace zumli
