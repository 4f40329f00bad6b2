/*
 * Derives a 32-byte key from a password with OpenSSL's PBKDF2-HMAC-SHA-256 and offers it as the
 * derive_password_key command. The page sends the salt in base64. The command decodes the salt and
 * requires the iterations argument. It calls password_key, which rejects parameters out of range,
 * and returns the key in base64. Every failure on the way gives the same refusal message.
 */
#include "core/secrets/password_key.h"

#include <openssl/evp.h>

#include <vector>

namespace zumli {
namespace {

std::optional<std::string> decode_base64(const std::string& text) {
    // Refuses empty text, lengths that are not a multiple of 4, and lengths over 4096 characters.
    // This bounds the buffer and the int cast: 4096 characters decode to at most 3072 bytes.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
    if (size < 0) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(size);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string encode_base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the terminating NUL.
    // Example: 32 bytes give 11 groups, so 44 characters and 45 slots.
    std::vector<unsigned char> out((bytes.size() + 2) / 3 * 4 + 1);
    const int size = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(size));
}

}  // namespace

std::optional<std::string> password_key(std::string_view password, std::string_view salt,
                                        std::uint32_t iterations) {
    // The salt bounds apply to the decoded bytes, from 8 to 64 inclusive.
    if (iterations < 1 || iterations > kMaxPasswordIterations || password.size() > kMaxPasswordBytes ||
        salt.size() < 8 || salt.size() > 64)
        return std::nullopt;
    // 32 bytes, the size of one SHA-256 output.
    std::string key(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return std::nullopt;
    return key;
}

void register_password_commands(CommandTable& table) {
    table.add(
        "derive_password_key",
        {CommandKind::async,
         {{"password", ArgKind::string}, {"salt", ArgKind::string}, {"iterations", ArgKind::optional_u32}},
         [](const Args& args) {
             const auto salt = decode_base64(args.string("salt"));
             const auto iterations = args.optional_number("iterations");
             // An undecodable salt or a missing iterations argument skips the derivation and falls
             // through to the refusal.
             const auto key = salt && iterations ? password_key(args.string("password"), *salt,
                                                                static_cast<std::uint32_t>(*iterations))
                                                 : std::nullopt;
             if (!key) return Outcome::failure(std::string(kPasswordKeyArgumentsText));
             return Outcome::success(encode_base64(*key));
         }});
}

}  // namespace zumli
