// The OpenAI-compatible server's access key: kept in the desktop's secret store under a name of the core's
// own (the page's secret commands cannot reach it), or for the running session only when no store answers.
// It never goes into the settings file, the page, logs or errors. Calls may block on the store: run them off
// the window's thread.
#pragma once

#include <string>
#include <string_view>

#include "core/common/core_config.h"
#include "core/common/outcome.h"

namespace zumli {

inline constexpr std::string_view kEngineKeySecretName = "engine:openai-key";
inline constexpr std::string_view kEngineKeyLabel = "ZUMLI AI : clé d'accès du serveur IA";

// The key in use, asked of the secret store the first time.
EngineKeyState engine_key(const CoreConfig& config);

// Keeps `key` (empty: forgets it): in the secret store when one answers, else for this session. Gives
// {"saved": bool, "keyring": bool}, or a French failure when the store refused it.
Outcome set_engine_key(const CoreConfig& config, const std::string& key);

// {"saved": bool, "keyring": bool} for the panel: whether a key is held, and whether it outlives a restart.
ordered_json engine_key_view(const EngineKeyState& state);

}  // namespace zumli
