/*
 * Asks the engine's /api/show about a model and reads what callers use from it: its context length
 * and its capability names. describe_model posts the request within the given stall and total
 * limits and parses only the parameters, model_info and capabilities members. It reports a French
 * failure when the call fails, the answer is too large, or the answer is not a JSON object. The
 * context length comes from a num_ctx line in parameters when there is one, else from model_info's
 * "<architecture>.context_length". ModelDescriptionCache is one process-wide, mutex-guarded map
 * keyed by address, name and version, emptied whole when it is full.
 */
#include "core/engine/model_description.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "core/common/kept_json.h"
#include "core/engine/engine_call.h"

namespace zumli {
namespace {

std::optional<std::uint64_t> positive(const ordered_json& value) {
    // Only an unsigned, positive integer counts; a negative, floating, zero or non-number value
    // gives nothing.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> num_ctx_parameter(const std::string& parameters) {
    std::istringstream lines(parameters);
    std::string line;
    std::optional<std::uint64_t> found;
    // Each line is read as a key and a value, and the last valid num_ctx wins: "num_ctx
    // 2048\nnum_ctx 8192" gives 8192. Lines with fewer than two words, another key, or zero are
    // skipped.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key != "num_ctx") continue;
        std::uint64_t number = 0;
        // The end check rejects trailing characters: "8192k" stops at "k" and is skipped. A value
        // too large for 64 bits sets an error and is skipped too.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end == value.data() + value.size() && number > 0) found = number;
    }
    return found;
}

// The license, template and modelfile texts of an answer are long and never read.
const KeptShape& show_shape() {
    static const KeptShape shape =
        kept_part("", {kept_whole("parameters"), kept_whole("model_info"), kept_whole("capabilities")});
    return shape;
}

}  // namespace

bool ModelDescription::can(std::string_view capability) const {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

std::optional<std::uint64_t> context_length_of(const ordered_json& show) {
    if (!show.is_object()) return std::nullopt;
    if (const auto parameters = show.find("parameters");
        parameters != show.end() && parameters->is_string()) {
        // A num_ctx parameter takes precedence over the length the architecture was trained for.
        if (auto number = num_ctx_parameter(parameters->get<std::string>())) return number;
    }
    const auto info = show.find("model_info");
    if (info == show.end() || !info->is_object()) return std::nullopt;
    const auto architecture = info->find("general.architecture");
    if (architecture == info->end() || !architecture->is_string()) return std::nullopt;
    // The architecture names the key: "llama" gives "llama.context_length".
    const auto length = info->find(architecture->get<std::string>() + ".context_length");
    if (length == info->end()) return std::nullopt;
    return positive(*length);
}

ModelDescription read_model_description(const ordered_json& show) {
    ModelDescription description;
    description.context_length = context_length_of(show);
    // context_length_of already copes with a non-object; this check guards only the capabilities
    // lookup.
    if (!show.is_object()) return description;
    const auto capabilities = show.find("capabilities");
    if (capabilities == show.end() || !capabilities->is_array()) return description;
    for (const ordered_json& capability : *capabilities)
        if (capability.is_string()) description.capabilities.push_back(capability.get<std::string>());
    return description;
}

DescribedModel describe_model(const std::string& base_url, const std::string& model,
                              const DescribeLimits& limits, const CancelToken& cancel) {
    const EngineCall call{
        base_url + "/api/show", json{{"model", model}}, limits.stall, limits.total, cancel, {}};
    const HttpResult result = fetch_from_engine(call);
    DescribedModel described;
    if (auto failure = engine_fetch_failure(result)) {
        described.failure = std::move(*failure);
        return described;
    }
    const auto parsed = parse_kept_json(result.body, kEngineJsonLimits, show_shape());
    // Too large gets its own text; anything else unreadable, including valid JSON that is not an
    // object, gets the generic one.
    if (parsed.status == JsonStatus::over_limit) {
        described.failure = Outcome::failure(std::string(kJsonOverLimitText));
    } else if (!parsed.ok() || !parsed.value.is_object()) {
        described.failure = Outcome::failure(std::string(kEngineUnreadableText));
    } else {
        described.description = read_model_description(parsed.value);
    }
    return described;
}

std::string ModelDescriptionCache::key(std::string_view base_url, std::string_view name,
                                       std::string_view version) {
    // Line feeds cannot occur in an address or a model name: the parts cannot run into each other.
    std::string key(base_url);
    // The key is "base\nname\nversion".
    key.append("\n").append(name).append("\n").append(version);
    return key;
}

// Returns a copy, so the caller's value stays valid after the lock is released and after a later
// clear.
std::optional<ModelDescription> ModelDescriptionCache::find(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void ModelDescriptionCache::store(const std::string& key, ModelDescription description) {
    const std::lock_guard lock(mutex_);
    // When the map is full, a new key empties the whole map rather than evicting one entry;
    // storing under an existing key never clears it.
    if (entries_.size() >= kMaxEntries && entries_.find(key) == entries_.end()) entries_.clear();
    entries_[key] = std::move(description);
}

ModelDescriptionCache& ModelDescriptionCache::shared() {
    // A function-local static: one cache per process, built on first use.
    static ModelDescriptionCache cache;
    return cache;
}

}  // namespace zumli
