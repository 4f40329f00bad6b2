// How many tokens a model reads at once, from the engine's description of it: the `num_ctx` parameter when
// the model sets one, else the length its architecture was trained for.
#pragma once

#include <string>

#include "core/common/cancel_token.h"
#include "core/common/outcome.h"
#include "core/engine/model_description.h"

namespace zumli {

// Asks the engine at `base_url` about `model`: {"contextLength": N}, or {"contextLength": null} when the
// engine's answer does not say.
Outcome model_context(const std::string& base_url, const std::string& model, const CancelToken& cancel);

}  // namespace zumli
