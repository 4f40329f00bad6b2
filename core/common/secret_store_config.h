// How the desktop's secret store is reached: handed down in the core's settings, used by core/platform's
// secret store.
#pragma once

#include <chrono>

namespace zumli {

// The service is reached on the session bus named by the process's DBUS_SESSION_BUS_ADDRESS, as GIO reads
// it (libsecret offers no other bus); tests start a bus of their own and name it there before any call.
struct SecretStoreConfig {
    // The longest one call may wait for the service.
    std::chrono::milliseconds time_limit{std::chrono::seconds(5)};
};

}  // namespace zumli
