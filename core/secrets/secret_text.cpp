/*
 * Words a failed store call: a fixed sentence when the service is unavailable, otherwise the
 * refusal prefix, the service's detail or a fallback, and a period.
 */
#include "core/secrets/secret_text.h"

namespace zumli {

std::string secret_failure_text(const SecretResult& result) {
    if (result.status == SecretResult::Status::unavailable) return std::string(kSecretUnavailableText);
    return std::string(kSecretRefusedPrefix) + (result.detail.empty() ? "erreur inconnue" : result.detail) +
           ".";
}

}  // namespace zumli
