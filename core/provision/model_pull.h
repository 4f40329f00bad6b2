// `pull_model`: asks the engine to download a model and relays each of its progress lines to the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/outcome.h"
#include "core/shell/channel.h"

namespace zumli {

inline constexpr std::string_view kEngineUnreachablePrefix = "Moteur IA injoignable : ";
inline constexpr std::string_view kPullRefusedPrefix = "Téléchargement refusé : ";

// Cuts a byte stream into lines ended by a line feed; keeps at most one incomplete line.
class LineSplitter {
  public:
    // Calls `on_line` with each complete line (its line feed included) in order; stops early and returns
    // false as soon as `on_line` does.
    bool feed(std::string_view chunk, const std::function<bool(std::string_view line)>& on_line);
    const std::string& pending() const { return pending_; }

  private:
    std::string pending_;
};

Outcome pull_model_from(const std::string& base_url, const std::string& model, const Channel& progress);
Outcome pull_model(const std::string& model, const Channel& progress);

}  // namespace zumli
