#include "core/engine/model_context.h"

namespace zumli {
namespace {

// The engine answers from the model's manifest on disk: quick, but a busy machine may be slow to start.
constexpr DescribeLimits kShowLimits{{std::chrono::seconds(30), std::chrono::seconds(30)},
                                     std::chrono::minutes(2)};

}  // namespace

Outcome model_context(const std::string& base_url, const std::string& model, const CancelToken& cancel) {
    DescribedModel described = describe_model(base_url, model, kShowLimits, cancel);
    if (described.failure) return std::move(*described.failure);
    ordered_json result;
    if (const auto length = described.description.context_length)
        result["contextLength"] = *length;
    else
        result["contextLength"] = nullptr;
    return Outcome::success(std::move(result));
}

}  // namespace zumli
