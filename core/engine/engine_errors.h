// Turns an engine answer with a status outside 200-299 into the one French sentence the user sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/http_status.h"

namespace zumli {

inline constexpr std::string_view kEngineDamagedText =
    "Le moteur IA est endommagé (mise à jour interrompue). Fermez puis relancez ZUMLI AI : il sera réparé "
    "automatiquement.";
inline constexpr std::string_view kModelNotInstalledText =
    "Ce modèle n'est pas encore installé. Relancez ZUMLI AI pour le télécharger.";

// The engine's own words from a failed answer's body: its `error` string when the body is a JSON object
// holding one, else the body text unchanged.
std::string engine_error_detail(std::string_view body);

std::string engine_error_message(std::uint16_t status, std::string_view detail);

}  // namespace zumli
