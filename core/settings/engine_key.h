// The access keys of OpenAI-compatible servers: one per server address, kept in the desktop's secret store
// under a name of the core's own (the page's secret commands cannot reach it), or for the running session
// only when no store answers. A key is sent to the address it was saved for and to no other; it never goes
// into the settings file, the page, logs or errors. Calls may block on the store: run them off the window's
// thread.
#pragma once

#include <string>
#include <string_view>

#include "core/common/core_config.h"
#include "core/common/outcome.h"
#include "core/settings/engine_choice.h"

namespace zumli {

// The secret's name for the server at a base address: this prefix followed by the address.
inline constexpr std::string_view kEngineKeySecretPrefix = "engine:openai-key:";
// The one key of earlier versions, kept for a single server: read for the server saved in the settings only,
// then kept under that server's own name.
inline constexpr std::string_view kEngineKeyLegacySecretName = "engine:openai-key";
inline constexpr std::string_view kEngineKeyLabel = "ZUMLI AI : clé d'accès du serveur IA";

// The key kept for the server at `base` (a base address as openai_base_url gives it), asked of the secret
// store the first time.
EngineKeyState engine_key_for(const CoreConfig& config, const std::string& base);

// The key of the OpenAI-compatible server in use; a default state when the engine is the local kind.
EngineKeyState engine_key(const CoreConfig& config);

// Keeps `key` (empty: forgets it) for the server at `base`: in the secret store when one answers, else for
// this session. Gives {"saved": bool, "keyring": bool}, or a French failure when the store refused it.
Outcome set_engine_key(const CoreConfig& config, const std::string& base, const std::string& key);

// {"saved": bool, "keyring": bool} for the panel: whether a key is held, and whether it outlives a restart.
ordered_json engine_key_view(const EngineKeyState& state);

}  // namespace zumli
