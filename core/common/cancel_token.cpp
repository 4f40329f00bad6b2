/*
 * Implements a shared cancel flag with registered wake-ups. Each token and each live registration
 * points at one State, whose mutex guards the flag, the id counter and the callback map. cancel()
 * sets the flag and runs the callbacks while holding that mutex, so a concurrent reset() on
 * another thread blocks until they have finished.
 */
#include "core/common/cancel_token.h"

#include <utility>

namespace zumli {

CancelCallback::CancelCallback(CancelCallback&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelCallback& CancelCallback::operator=(CancelCallback&& other) noexcept {
    if (this != &other) {
        // The wake-up this object already holds is unregistered before it takes over the other
        // one.
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CancelCallback::reset() {
    if (!state_) return;
    {
        const std::lock_guard lock(state_->mutex);
        state_->callbacks.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

CancelToken::CancelToken() : state_(std::make_shared<CancelCallback::State>()) {}

void CancelToken::cancel() const {
    const std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    for (auto& [id, callback] : state_->callbacks) callback();
}

bool CancelToken::cancelled() const {
    const std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

CancelCallback CancelToken::on_cancel(std::function<void()> callback) const {
    CancelCallback registration;
    const std::lock_guard lock(state_->mutex);
    if (state_->cancelled) {
        callback();
        // The callback has already run, so the empty registration returned has nothing to undo.
        return registration;
    }
    registration.state_ = state_;
    // Ids start at 1 and only grow, so a map key is never reused.
    registration.id_ = state_->next_id++;
    state_->callbacks.emplace(registration.id_, std::move(callback));
    return registration;
}

}  // namespace zumli
