#include "core/settings/settings_guard.h"

#include "core/common/sha256.h"
#include "core/platform/secret_store.h"

namespace zumli {
namespace {

std::string digest_of(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

}  // namespace

bool SettingsGuard::written_by_app(std::string_view bytes) {
    const std::string digest = digest_of(bytes);
    const std::lock_guard lock(mutex_);
    if (known_) return *known_ == digest;
    if (no_store_) return true;
    const SecretResult found = lookup_secret(store_, name_);
    switch (found.status) {
        case SecretResult::Status::ok:
            known_ = found.value;
            return *known_ == digest;
        case SecretResult::Status::absent:
            // The first read by a version that keeps digests: the file is the user's as it stands.
            if (store_secret(store_, name_, kSettingsDigestLabel, digest).ok()) known_ = digest;
            return true;
        case SecretResult::Status::unavailable:
        case SecretResult::Status::failed:
            break;
    }
    no_store_ = true;
    return true;
}

void SettingsGuard::record(std::string_view bytes) {
    const std::string digest = digest_of(bytes);
    const std::lock_guard lock(mutex_);
    // Kept for this session even when the store refuses it, so that the app's own file reads as its own.
    known_ = digest;
    if (no_store_) return;
    if (!store_secret(store_, name_, kSettingsDigestLabel, digest).ok()) no_store_ = true;
}

}  // namespace zumli
