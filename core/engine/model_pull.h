// `pull_model`: asks the engine to download a model and relays each of its progress lines to the page.
#pragma once

#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/common/stall_limits.h"

namespace zumli {

inline constexpr std::string_view kPullRefusedPrefix = "Téléchargement refusé : ";

// One line of the engine's progress stream: an object with a string `error` ends the download with that
// text; any other JSON value is relayed; an unreadable line (empty, cut, too deep or too large) is skipped.
struct PullLine {
    enum class Kind { skip, progress, error };
    Kind kind = Kind::skip;
    json value;         // progress
    std::string error;  // error
};
PullLine read_pull_line(std::string_view line);

// Each progress line of the engine goes to `progress` as the engine wrote it (members sorted). Cancelling
// `cancel` closes the connection to the engine, which keeps what it has downloaded so far.
Outcome pull_model_from(const std::string& base_url, const std::string& model, const MessageSink& progress,
                        const StallLimits& limits = kDownloadStallLimits,
                        const CancelToken& cancel = CancelToken());
}  // namespace zumli
