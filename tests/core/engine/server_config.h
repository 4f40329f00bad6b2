// The app's settings pointed at a fake engine's OpenAI-compatible endpoints, for the tests of that protocol.
#pragma once

#include <string>

#include "core/settings/engine_address.h"
#include "core/settings/engine_key.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/support/command_calls.h"

namespace zumli::test {

inline constexpr const char* kServerKey = "sk-test-0123";

// The settings with `key` already held for the session (no secret store is asked).
inline CoreConfig server_config(const FakeEngine& engine, const std::string& key = kServerKey) {
    CoreConfig config = config_for("127.0.0.1:1");  // the local kind would find nothing there
    config.engine_kind = EngineKind::openai;
    config.openai_server = engine.base_url() + "/v1";
    config = with_engine_choice(std::move(config));
    config.engine_choice->set_key(config.openai_server, {true, false, key});
    return config;
}

}  // namespace zumli::test
