// A request to stop one piece of running work, shared between whoever may ask (the page, a terminal's Ctrl+C)
// and the work itself. Copies share one state. Work either looks at `cancelled()` between steps or registers
// a wake-up with `on_cancel` so that a blocking wait ends at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zumli {

class CancelToken;

// Keeps one wake-up registered for as long as it lives.
class CancelCallback {
  public:
    CancelCallback() = default;
    ~CancelCallback() { reset(); }
    CancelCallback(CancelCallback&& other) noexcept;
    CancelCallback& operator=(CancelCallback&& other) noexcept;
    CancelCallback(const CancelCallback&) = delete;
    CancelCallback& operator=(const CancelCallback&) = delete;

    // Unregisters; once it returns the callback is not running and will not run.
    void reset();

  private:
    friend class CancelToken;
    struct State;
    std::shared_ptr<State> state_;
    std::uint64_t id_ = 0;
};

class CancelToken {
  public:
    CancelToken();

    // Idempotent and thread-safe; runs every registered callback once, on the calling thread.
    void cancel() const;
    bool cancelled() const;

    // Runs `callback` when the token is cancelled (at once, on this thread, when it already is). The callback
    // must be quick and must not throw.
    [[nodiscard]] CancelCallback on_cancel(std::function<void()> callback) const;

  private:
    std::shared_ptr<CancelCallback::State> state_;
};

struct CancelCallback::State {
    std::recursive_mutex mutex;  // held while callbacks run, so that reset() waits for a running one
    bool cancelled = false;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

}  // namespace zumli
