// An OpenAI-compatible server's address and access key as the settings take them: what is acceptable, and
// the base address every request starts from.
#pragma once

#include <string>
#include <string_view>

namespace zumli {

inline constexpr std::string_view kOpenAiAddressInvalidText =
    "Adresse du serveur invalide. Exemple : https://gpu.example.org/v1";
inline constexpr std::string_view kOpenAiKeyInvalidText =
    "Clé d'accès invalide : des caractères imprimables sans espace, 4096 au plus.";

// "http(s)://host[:port][/path]", at most 255 characters, no credentials, query or fragment; empty is not
// one.
bool openai_address_acceptable(std::string_view address);
// The base address of an acceptable one: trailing slashes dropped, "/v1" added when it names no path.
std::string openai_base_url(std::string_view address);
// Printable ASCII without blanks, at most 4096 bytes (it travels in a header line).
bool openai_key_acceptable(std::string_view key);

}  // namespace zumli
