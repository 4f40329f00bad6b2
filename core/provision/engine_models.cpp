#include "core/provision/engine_models.h"

#include "core/provision/engine_status.h"

namespace zumli {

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
    return Outcome::success(std::move(*models));
}

}  // namespace zumli
