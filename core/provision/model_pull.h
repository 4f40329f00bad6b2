// `pull_model`: asks the engine to download a model and relays each of its progress lines to the page.
#pragma once

#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/common/core_config.h"
#include "core/common/message_sink.h"

namespace zumli {

inline constexpr std::string_view kEngineUnreachablePrefix = "Moteur IA injoignable : ";
inline constexpr std::string_view kPullRefusedPrefix = "Téléchargement refusé : ";

// Each progress line of the engine goes to `progress` as the engine wrote it (members sorted). Cancelling
// `cancel` closes the connection to the engine, which keeps what it has downloaded so far.
Outcome pull_model_from(const std::string& base_url, const std::string& model, const MessageSink& progress,
                        const CancelToken& cancel = CancelToken());
Outcome pull_model(const CoreConfig& config, const std::string& model, const MessageSink& progress,
                   const CancelToken& cancel = CancelToken());

}  // namespace zumli
