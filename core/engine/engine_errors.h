// Turns an engine answer with a status outside 200-299, or a transfer that failed, into the one French
// sentence the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/http_client.h"
#include "core/common/http_status.h"

namespace zumli {

inline constexpr std::string_view kEngineDamagedText =
    "Le moteur IA est endommagé (mise à jour interrompue). Fermez puis relancez ZUMLI AI : il sera réparé "
    "automatiquement.";
inline constexpr std::string_view kModelNotInstalledText =
    "Ce modèle n'est pas encore installé. Relancez ZUMLI AI pour le télécharger.";
inline constexpr std::string_view kEngineUnreachableText = "Le moteur IA est injoignable. Relancez ZUMLI AI.";
inline constexpr std::string_view kEngineInterruptedText = "Le moteur IA a interrompu sa réponse. Réessayez.";
inline constexpr std::string_view kEngineStalledText = "Le moteur IA ne répond plus. Réessayez.";
// Between a short message and the raw text it comes from (an HTML error page, say); the page shows what
// follows only on request ("Détails").
inline constexpr std::string_view kErrorDetailsSeparator = "\n\nDétails :\n";
inline constexpr std::size_t kErrorDetailsMaxChars = 4000;

struct EngineErrorDetail {
    std::string text;
    bool engine_words = false;  // the engine's own `error` string, not a raw body
};

// The engine's own words from a failed answer's body: its `error` string when the body is a JSON object
// holding one, else the body text unchanged (engine_words false).
EngineErrorDetail engine_error_detail(std::string_view body);

// "Moteur IA (404 Not Found) : <the engine's words>", or for a raw body "Moteur IA (404 Not Found)" with the
// body (cut) after kErrorDetailsSeparator.
std::string engine_error_message(std::uint16_t status, const EngineErrorDetail& detail);

// A transfer that failed before or while the answer arrived, in the engine's French texts (never the HTTP
// client's own English words).
std::string engine_transport_error(const HttpResult& result);

}  // namespace zumli
