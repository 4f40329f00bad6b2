// How many tokens a model reads at once, from the engine's details of it (`/api/show`): the `num_ctx`
// parameter when the model sets one, else the length its architecture was trained for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/outcome.h"

namespace zumli {

// From a show answer: `num_ctx` in the `parameters` text ("num_ctx    8192" on a line of its own), else
// `model_info["<general.architecture>.context_length"]`. Nothing when neither is a positive whole number.
std::optional<std::uint64_t> context_length_of(const ordered_json& show);

// Asks the engine at `base_url` about `model`: {"contextLength": N}, or {"contextLength": null} when the
// engine's answer does not say.
Outcome model_context(const std::string& base_url, const std::string& model, const CancelToken& cancel);

}  // namespace zumli
