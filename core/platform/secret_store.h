// The desktop's secret store (a Secret Service on Linux): small secrets kept under a name of the app's own
// schema, outside every file the app writes. Every call returns a value and never throws; each one is bounded
// by a time limit, so a service that never answers cannot hold its caller. Calls block: run them off the
// window's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/secret_store_config.h"

namespace zumli {

// The outcome of one call.
struct SecretResult {
    enum class Status {
        ok,           // done; for a lookup, `value` holds the secret
        absent,       // a lookup found nothing under that name
        unavailable,  // no Secret Service answered (none running, no session bus, or out of time)
        failed,       // the service answered with an error (a locked keyring whose unlock was refused...)
    };
    Status status = Status::failed;
    std::string value;
    // When the status is failed: the service's own words, for the caller to quote (never a sentence of
    // ours: the layers above word the failure).
    std::string detail;

    bool ok() const { return status == Status::ok; }
};

// Whether a Secret Service answers on the bus.
bool secret_service_available(const SecretStoreConfig& config);

// Keeps `secret` under `name` (replacing what was there); `label` is what the desktop's keyring manager
// shows.
SecretResult store_secret(const SecretStoreConfig& config, std::string_view name, std::string_view label,
                          std::string_view secret);

// The secret kept under `name`: ok with the value, or absent.
SecretResult lookup_secret(const SecretStoreConfig& config, std::string_view name);

// Removes what is kept under `name`; ok also when nothing was there.
SecretResult remove_secret(const SecretStoreConfig& config, std::string_view name);

}  // namespace zumli
