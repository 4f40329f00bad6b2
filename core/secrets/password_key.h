// The key a password stretches into (PBKDF2-HMAC-SHA-256 through OpenSSL), computed here rather than by the
// web view, whose own PBKDF2 takes several times as long for the same work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/command_table.h"

namespace zumli {

inline constexpr std::uint32_t kMaxPasswordIterations = 10'000'000;
inline constexpr std::size_t kMaxPasswordBytes = 4096;

inline constexpr std::string_view kPasswordKeyArgumentsText =
    "Paramètres de dérivation du mot de passe refusés (sel de 8 à 64 octets, 1 à 10\u202f000\u202f000 "
    "itérations, mot de passe de 4\u202f096 octets au plus).";

// 32 bytes of PBKDF2-HMAC-SHA-256 over `password` with `salt`, or nothing when the parameters are outside
// the bounds above.
std::optional<std::string> password_key(std::string_view password, std::string_view salt,
                                        std::uint32_t iterations);

// `derive_password_key {password, salt (base64), iterations}` -> the key in base64; async, so the window
// stays responsive while it runs.
void register_password_commands(CommandTable& table);

}  // namespace zumli
