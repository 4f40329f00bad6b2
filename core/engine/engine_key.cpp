/*
 * Reads and writes the OpenAI-compatible server's key through the state cached on
 * `config.engine_choice`. The secret store is consulted only on the first read or on a change.
 * `engine_key` loads the key lazily and then serves the cached state. `set_engine_key` stores or
 * removes the key and then updates the cached state.
 */
#include "core/engine/engine_key.h"

#include "core/engine/openai_client.h"

namespace zumli {

EngineKeyState engine_key(const CoreConfig& config) {
    // Without an engine choice, a default state is returned: not loaded, no key.
    if (!config.engine_choice) return {};
    EngineKeyState state = config.engine_choice->key();
    // Once loaded, the cached state is returned and the store is not asked again.
    if (state.loaded) return state;
    const SecretResult found = lookup_secret(config.secrets, kEngineKeySecretName);
    state.loaded = true;
    // The store counts as present when it answered, whether or not it held the key.
    state.keyring = found.status == SecretResult::Status::ok || found.status == SecretResult::Status::absent;
    // A stored value that `openai_key_acceptable` rejects is dropped, leaving no key.
    if (found.ok() && openai_key_acceptable(found.value)) state.key = found.value;
    // A key set meanwhile by the panel wins over the one just read.
    if (const EngineKeyState now = config.engine_choice->key(); now.loaded) return now;
    config.engine_choice->set_key(state);
    return state;
}

Outcome set_engine_key(const CoreConfig& config, const std::string& key) {
    if (!openai_key_acceptable(key)) return Outcome::failure(std::string(kOpenAiKeyInvalidText));
    // Without an engine choice there is nowhere to keep the key, so the call fails with the same
    // text.
    if (!config.engine_choice) return Outcome::failure(std::string(kOpenAiKeyInvalidText));
    // An empty key removes the secret; any other key is stored under the core's own name and
    // label.
    const SecretResult kept = key.empty()
                                  ? remove_secret(config.secrets, kEngineKeySecretName)
                                  : store_secret(config.secrets, kEngineKeySecretName, kEngineKeyLabel, key);
    EngineKeyState state;
    state.loaded = true;
    state.key = key;
    if (kept.ok()) {
        state.keyring = true;
    } else if (kept.status == SecretResult::Status::unavailable) {
        state.keyring = false;  // kept in memory for this session only
    } else {
        // Any other store status returns its error and leaves the cached state untouched.
        return Outcome::failure(kept.error);
    }
    config.engine_choice->set_key(state);
    return Outcome::success(engine_key_view(state));
}

ordered_json engine_key_view(const EngineKeyState& state) {
    ordered_json view;
    // "saved" reports that a key is held, even one kept only in memory.
    view["saved"] = !state.key.empty();
    view["keyring"] = state.keyring;
    return view;
}

}  // namespace zumli
