// Which engine the commands talk to, as plain data: its protocol and its address. The live, swappable choice
// built from it lives in core/settings/engine_choice.h.
#pragma once

#include <string>

namespace zumli {

// Which protocol the engine speaks: the local engine's own API, or an OpenAI-compatible server's.
enum class EngineKind { ollama, openai };

struct EngineSelection {
    // The engine's address in the engine's own convention; empty: this machine at the usual port.
    std::string host;
    // The address was set by the environment (OLLAMA_HOST) and wins over the settings file.
    bool from_environment = false;
    EngineKind kind = EngineKind::ollama;
    // The OpenAI-compatible server's base address, e.g. "https://gpu.example.org/v1" (used when `kind` is
    // openai).
    std::string server;
};

}  // namespace zumli
