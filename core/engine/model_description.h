// The one reader of the engine's description of a model (`/api/show`): how many tokens it reads and what it
// can do, read from one answer. Descriptions change only when the model does, so the model list keeps them
// by engine address, model name and the version `/api/tags` gives (digest and modified time), and asks only
// for the models it has not described yet.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

struct ModelDescription {
    // The `num_ctx` the model sets, else the length its architecture was trained for; nothing when neither
    // is a positive whole number.
    std::optional<std::uint64_t> context_length;
    // "completion", "vision", "tools", … as the engine lists them (strings only).
    std::vector<std::string> capabilities;

    bool can(std::string_view capability) const;
};

// From a show answer: `num_ctx` in the `parameters` text ("num_ctx    8192" on a line of its own), else
// `model_info["<general.architecture>.context_length"]`.
std::optional<std::uint64_t> context_length_of(const ordered_json& show);
ModelDescription read_model_description(const ordered_json& show);

struct DescribeLimits {
    StallLimits stall;
    std::chrono::milliseconds total;
};

struct DescribedModel {
    std::optional<Outcome> failure;  // the engine's French sentence (cancelled included); else described
    ModelDescription description;
};

// Asks the engine at `base_url` to describe `model`.
DescribedModel describe_model(const std::string& base_url, const std::string& model,
                              const DescribeLimits& limits, const CancelToken& cancel = CancelToken());

// Descriptions already read, safe to share between threads. Bounded: past kMaxEntries it starts over.
class ModelDescriptionCache {
  public:
    static constexpr std::size_t kMaxEntries = 2048;

    // The key of a model as one engine lists it; `version` changes when the model does.
    static std::string key(std::string_view base_url, std::string_view name, std::string_view version);

    std::optional<ModelDescription> find(const std::string& key) const;
    void store(const std::string& key, ModelDescription description);

    // The one the model list uses, for the whole run.
    static ModelDescriptionCache& shared();

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ModelDescription> entries_;
};

}  // namespace zumli
