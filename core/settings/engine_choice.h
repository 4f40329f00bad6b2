// The engine the commands talk to, swappable while the app runs: saving the settings replaces it for every
// command that starts afterwards, while a reply already in progress keeps the one it started with until it
// ends (it holds its own snapshot). Shared by every copy of the core's settings.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/common/engine_selection.h"

namespace zumli {

// An OpenAI-compatible server's access key, held for the running session. It is loaded once from the
// desktop's secret store and kept here when no store answers, so it is asked again after a restart.
struct EngineKeyState {
    bool loaded = false;   // the secret store was asked (or the key was set this session)
    bool keyring = false;  // a secret store keeps it across restarts
    std::string key;       // empty: none
};

class EngineChoice {
  public:
    explicit EngineChoice(EngineSelection initial)
        : current_(std::make_shared<const EngineSelection>(std::move(initial))) {}

    std::shared_ptr<const EngineSelection> current() const;
    void replace(EngineSelection next);

    // Held by a reply for as long as it streams, so that a change of engine can say one is in progress.
    class ReplyInProgress {
      public:
        explicit ReplyInProgress(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
            ++*count_;
        }
        ReplyInProgress(ReplyInProgress&& other) noexcept = default;
        ReplyInProgress(const ReplyInProgress&) = delete;
        ReplyInProgress& operator=(const ReplyInProgress&) = delete;
        ReplyInProgress& operator=(ReplyInProgress&&) = delete;
        ~ReplyInProgress() {
            if (count_) --*count_;
        }

      private:
        std::shared_ptr<std::atomic<int>> count_;
    };
    ReplyInProgress begin_reply() const { return ReplyInProgress(replies_); }
    bool reply_in_progress() const { return replies_->load() > 0; }

    // The key held for the server whose base address is `base` (nothing loaded yet: a default state).
    EngineKeyState key(const std::string& base) const;
    void set_key(const std::string& base, EngineKeyState state);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const EngineSelection> current_;
    // One key per server: a key never goes to an address other than the one it was saved for.
    std::map<std::string, EngineKeyState> keys_;
    std::shared_ptr<std::atomic<int>> replies_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace zumli
