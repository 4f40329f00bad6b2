// `pull_model`: asks the engine to download a model and relays each of its progress lines to the page.
#pragma once

#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/shell/channel.h"

namespace zumli {

inline constexpr std::string_view kEngineUnreachablePrefix = "Moteur IA injoignable : ";
inline constexpr std::string_view kPullRefusedPrefix = "Téléchargement refusé : ";

Outcome pull_model_from(const std::string& base_url, const std::string& model, const Channel& progress);
Outcome pull_model(const std::string& model, const Channel& progress);

}  // namespace zumli
