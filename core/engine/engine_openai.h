// An OpenAI-compatible server (`/models`, `/chat/completions`, `/embeddings`) behind the engine interface,
// with the key kept for its address.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/engine/engine.h"

namespace zumli {

std::unique_ptr<Engine> openai_engine(const CoreConfig& config, const EngineSelection& selection,
                                      const std::optional<std::string>& key);

}  // namespace zumli
