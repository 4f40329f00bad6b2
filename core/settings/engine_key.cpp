/*
 * Finds an OpenAI-compatible server's access key. It first checks the session cache held by the
 * engine choice, then the secret store under a name made from the address, and reads the single
 * older secret only for the server saved in the settings. Whatever it finds is cached along with
 * whether the store answered, so later calls skip the store. Setting a key writes or removes the
 * store entry and caches the result, in memory only when no store is available.
 */
#include "core/settings/engine_key.h"

#include "core/platform/secret_store.h"
#include "core/secrets/secret_text.h"
#include "core/settings/engine_address.h"
#include "core/settings/server_address.h"

namespace zumli {
namespace {

std::string secret_name(const std::string& base) {
    return std::string(kEngineKeySecretPrefix) + base;
}

// The key of earlier versions, for the server saved in the settings only; kept under that server's own name
// when the store takes it, so it can never follow a later change of address.
SecretResult legacy_key(const CoreConfig& config, const std::string& base) {
    // Only a found key is moved; an absent or failing lookup is passed straight back.
    SecretResult found = lookup_secret(config.secrets, kEngineKeyLegacySecretName);
    if (!found.ok()) return found;
    // The old entry is removed only after the copy is stored, so a refused store leaves it to be
    // read again next time.
    if (store_secret(config.secrets, secret_name(base), kEngineKeyLabel, found.value).ok())
        remove_secret(config.secrets, kEngineKeyLegacySecretName);
    return found;
}

}  // namespace

EngineKeyState engine_key_for(const CoreConfig& config, const std::string& base) {
    // Without a shared choice there is nowhere to cache the key, and an empty base names no
    // server: both give a default, unloaded state.
    if (!config.engine_choice || base.empty()) return {};
    EngineKeyState state = config.engine_choice->key(base);
    if (state.loaded) return state;
    SecretResult found = lookup_secret(config.secrets, secret_name(base));
    const EngineSelection saved = engine_in_use(config);
    if (found.status == SecretResult::Status::absent && engine_kind_at_server(saved.kind) &&
        saved.server == base)
        found = legacy_key(config, base);
    state.loaded = true;
    // True when the store answered, even with no key (absent); false when it failed or was
    // unavailable.
    state.keyring = found.status == SecretResult::Status::ok || found.status == SecretResult::Status::absent;
    if (found.ok() && openai_key_acceptable(found.value)) state.key = found.value;
    // A key set meanwhile by the panel wins over the one just read.
    if (const EngineKeyState now = config.engine_choice->key(base); now.loaded) return now;
    config.engine_choice->set_key(base, state);
    return state;
}

EngineKeyState engine_key(const CoreConfig& config) {
    const EngineSelection engine = engine_in_use(config);
    if (!engine_kind_at_server(engine.kind)) return {};
    return engine_key_for(config, engine.server);
}

Outcome set_engine_key(const CoreConfig& config, const std::string& base, const std::string& key) {
    if (!openai_key_acceptable(key)) return Outcome::failure(std::string(kOpenAiKeyInvalidText));
    if (!config.engine_choice || base.empty())
        return Outcome::failure(std::string(kOpenAiAddressInvalidText));
    const SecretResult kept = key.empty()
                                  ? remove_secret(config.secrets, secret_name(base))
                                  : store_secret(config.secrets, secret_name(base), kEngineKeyLabel, key);
    EngineKeyState state;
    state.loaded = true;
    state.key = key;
    if (kept.ok()) {
        state.keyring = true;
    } else if (kept.status == SecretResult::Status::unavailable) {
        state.keyring = false;  // kept in memory for this session only
    } else {
        return Outcome::failure(secret_failure_text(kept));
    }
    config.engine_choice->set_key(base, state);
    return Outcome::success(engine_key_view(state));
}

ordered_json engine_key_view(const EngineKeyState& state) {
    ordered_json view;
    view["saved"] = !state.key.empty();
    view["keyring"] = state.keyring;
    return view;
}

}  // namespace zumli
