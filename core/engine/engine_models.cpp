/*
 * Reads the local engine's `/api/tags` answer into a list of installed models and marks each as
 * taking pictures or not. The vision mark comes from `describe_model`, remembered in a shared
 * cache keyed by address, name and version, so an unchanged model is described only once.
 * `probe_engine_at` performs the fetch. `installed_models` and `model_listed` check the answer's
 * shape before using it.
 */
#include "core/engine/engine_models.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/engine/engine_call.h"
#include "core/engine/model_description.h"

namespace zumli {

namespace {

constexpr std::chrono::seconds kProbeTimeLimit{3};

// The list waits on these while the picker opens: a model that cannot be described quickly is listed
// without (and asked again next time).
constexpr DescribeLimits kListDescribeLimits{{std::chrono::seconds(3), std::chrono::seconds(3)},
                                             std::chrono::seconds(3)};

// What changes when a model does, by name: its digest and modified time as `/api/tags` gives them.
std::unordered_map<std::string, std::string> model_versions(const json& tags) {
    // The version joins digest and modified time, each followed by a space. For example, "d1" and
    // "m1" give "d1 m1 ". A new digest or time therefore gives a new cache key.
    std::unordered_map<std::string, std::string> versions;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) return versions;
    for (const json& entry : *models) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
        std::string version;
        for (const char* part : {"digest", "modified_at"}) {
            const auto value = entry.find(part);
            if (value != entry.end() && value->is_string()) version.append(value->get<std::string>());
            version.append(" ");
        }
        // `emplace` keeps the first entry when a name appears twice.
        versions.emplace(entry["name"].get<std::string>(), std::move(version));
    }
    return versions;
}

}  // namespace

std::optional<ordered_json> installed_models(const json& tags) {
    if (!tags.is_object()) return std::nullopt;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) return std::nullopt;
    ordered_json list = ordered_json::array();
    for (const json& entry : *models) {
        // Stops at kModelListLimit kept entries; skipped entries do not count toward it.
        if (list.size() >= kModelListLimit) break;
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string()) continue;
        std::uint64_t size = 0;
        // A size that is missing or not an unsigned number is listed as 0.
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
    // An engine that does not answer and an answer of the wrong shape give the same failure.
    if (!models) return Outcome::failure(std::string(kNoEngineAtPrefix) + base_url + ".");
    const auto versions = model_versions(*tags);
    ModelDescriptionCache& cache = ModelDescriptionCache::shared();
    // `asked` counts describe calls, capped at kModelDescriptionLimit per listing. Failed calls
    // count and cache hits do not, so models past the cap are listed without vision until a later
    // listing.
    std::size_t asked = 0;
    for (auto& model : *models) {
        const std::string name = model["name"].get<std::string>();
        const auto version = versions.find(name);
        const std::string key =
            ModelDescriptionCache::key(base_url, name, version == versions.end() ? "" : version->second);
        std::optional<ModelDescription> description = cache.find(key);
        if (!description && asked < kModelDescriptionLimit) {
            ++asked;
            DescribedModel described = describe_model(base_url, name, kListDescribeLimits);
            // A failed description is not stored, so the model is asked again on the next listing.
            if (!described.failure) {
                description = std::move(described.description);
                cache.store(key, *description);
            }
        }
        // With no description, the model is listed without vision.
        model["vision"] = description && description->can("vision");
    }
    return Outcome::success(std::move(*models));
}

std::optional<json> probe_engine_at(const std::string& base_url) {
    HttpRequest request;
    request.url = base_url + "/api/tags";
    request.total_timeout = kProbeTimeLimit;
    request.max_body_bytes = kEngineJsonMaxBytes;
    const HttpResult result = http_fetch(request);
    // Only a transfer failure ends the probe here.
    if (result.failure != HttpFailure::none) return std::nullopt;
    auto parsed = parse_json_bounded(result.body, kEngineJsonLimits);
    // Any parsed JSON is returned, even a non-object; `installed_models` and `model_listed` check
    // the shape themselves.
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value);
}

bool model_listed(const json& tags, std::string_view model) {
    if (!tags.is_object()) return false;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) return false;
    // "llama3" matches an entry named "llama3" or "llama3:latest", but not "llama3:8b".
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

}  // namespace zumli
