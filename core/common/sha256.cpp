/*
 * Computes SHA-256 in pieces over an OpenSSL digest context held behind a private State, so the
 * header needs no OpenSSL types. Construct it, call update for each piece, then call hex_digest
 * once. Any OpenSSL failure marks the state unusable, and the digest then comes out empty.
 */
#include "core/common/sha256.h"

#include <openssl/evp.h>

namespace zumli {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool usable = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->usable =
        state_->context != nullptr && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state_->context);
}

void Sha256::update(std::string_view bytes) {
    if (state_->usable && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        state_->usable = false;
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An unusable hash yields an empty digest, which matches no published checksum.
    if (!state_->usable || EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return {};
    // The context is now finalised, so later updates are ignored and a second hex_digest returns
    // empty.
    state_->usable = false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace zumli
