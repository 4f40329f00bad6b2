// The local engine's protocol (`/api/chat`, `/api/embed`, `/api/tags`, `/api/show`, `/api/pull`) behind the
// engine interface.
#pragma once

#include <memory>

#include "core/engine/engine.h"

namespace zumli {

std::unique_ptr<Engine> ollama_engine(const CoreConfig& config, const EngineSelection& selection);

}  // namespace zumli
