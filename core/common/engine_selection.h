// Which engine the commands talk to, as plain data: its protocol and its address. The live, swappable choice
// built from it lives in core/settings/engine_choice.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// Which protocol the engine speaks: the local engine's own API, or an OpenAI-compatible server's.
enum class EngineKind { ollama, openai };

// Each protocol by the name the settings file and the page use for it. `at_server` kinds answer at the
// server address the user typed (the settings' server field); the others at the engine address.
struct EngineKindName {
    EngineKind kind;
    std::string_view name;
    bool at_server;
};
inline constexpr EngineKindName kEngineKinds[] = {
    {EngineKind::ollama, "ollama", false},
    {EngineKind::openai, "openai", true},
};

// The kind of that name, or nothing when no protocol is called so.
constexpr std::optional<EngineKind> engine_kind_named(std::string_view name) {
    for (const EngineKindName& entry : kEngineKinds)
        if (entry.name == name) return entry.kind;
    return std::nullopt;
}

constexpr const EngineKindName& engine_kind_entry(EngineKind kind) {
    for (const EngineKindName& entry : kEngineKinds)
        if (entry.kind == kind) return entry;
    return kEngineKinds[0];
}

constexpr std::string_view engine_kind_name(EngineKind kind) {
    return engine_kind_entry(kind).name;
}
constexpr bool engine_kind_at_server(EngineKind kind) {
    return engine_kind_entry(kind).at_server;
}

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
