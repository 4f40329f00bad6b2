#include "core/engine/model_context.h"

#include <charconv>
#include <sstream>

#include "core/engine/engine_call.h"

namespace zumli {
namespace {

// The engine answers from the model's manifest on disk: quick, but a busy machine may be slow to start.
constexpr StallLimits kShowLimits{std::chrono::seconds(30), std::chrono::seconds(30)};

std::optional<std::uint64_t> positive(const ordered_json& value) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() > 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> num_ctx_parameter(const std::string& parameters) {
    std::istringstream lines(parameters);
    std::string line;
    std::optional<std::uint64_t> found;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key != "num_ctx") continue;
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end == value.data() + value.size() && number > 0) found = number;
    }
    return found;
}

}  // namespace

std::optional<std::uint64_t> context_length_of(const ordered_json& show) {
    if (!show.is_object()) return std::nullopt;
    if (const auto parameters = show.find("parameters");
        parameters != show.end() && parameters->is_string()) {
        if (auto number = num_ctx_parameter(parameters->get<std::string>())) return number;
    }
    const auto info = show.find("model_info");
    if (info == show.end() || !info->is_object()) return std::nullopt;
    const auto architecture = info->find("general.architecture");
    if (architecture == info->end() || !architecture->is_string()) return std::nullopt;
    const auto length = info->find(architecture->get<std::string>() + ".context_length");
    if (length == info->end()) return std::nullopt;
    return positive(*length);
}

Outcome model_context(const std::string& base_url, const std::string& model, const CancelToken& cancel) {
    EngineCall call{
        base_url + "/api/show", json{{"model", model}}, kShowLimits, std::chrono::minutes(2), cancel, {}};
    Outcome answer = post_to_engine(call);
    if (!answer.ok()) return answer;
    ordered_json result;
    if (const auto length = context_length_of(answer.value()))
        result["contextLength"] = *length;
    else
        result["contextLength"] = nullptr;
    return Outcome::success(std::move(result));
}

}  // namespace zumli
