// The desktop's secret store (a Secret Service on Linux): small secrets kept under a name of the app's own
// schema, outside every file the app writes. Every call returns a value and never throws; each one is bounded
// by a time limit, so a service that never answers cannot hold its caller. Calls block: run them off the
// window's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// The service is reached on the session bus named by the process's DBUS_SESSION_BUS_ADDRESS, as GIO reads
// it (libsecret offers no other bus); tests start a bus of their own and name it there before any call.
struct SecretStoreConfig {
    // The longest one call may wait for the service.
    std::chrono::milliseconds time_limit{std::chrono::seconds(5)};
};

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
    // A French sentence for the user when the status is neither ok nor absent.
    std::string error;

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
