// The French sentence for a secret store call that did not go well: the platform's store gives a status (and
// the service's own words), the rooms that use it word it with this.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/secret_store.h"

namespace zumli {

inline constexpr std::string_view kSecretUnavailableText =
    "Le trousseau du bureau (Secret Service) ne répond pas.";
inline constexpr std::string_view kSecretRefusedPrefix = "Le trousseau du bureau a refusé l'opération : ";

// For a status that is neither ok nor absent.
std::string secret_failure_text(const SecretResult& result);

}  // namespace zumli
