/*
 * Keeps the current engine selection and the per-server key states behind one mutex; readers get a
 * shared pointer to an immutable selection, so a replacement never alters a snapshot already
 * handed out.
 */
#include "core/settings/engine_choice.h"

namespace zumli {

std::shared_ptr<const EngineSelection> EngineChoice::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

void EngineChoice::replace(EngineSelection next) {
    // Built before the lock is taken, so the allocation happens outside it.
    auto replacement = std::make_shared<const EngineSelection>(std::move(next));
    const std::lock_guard lock(mutex_);
    current_ = std::move(replacement);
}

EngineKeyState EngineChoice::key(const std::string& base) const {
    const std::lock_guard lock(mutex_);
    const auto found = keys_.find(base);
    return found == keys_.end() ? EngineKeyState{} : found->second;
}

void EngineChoice::set_key(const std::string& base, EngineKeyState state) {
    const std::lock_guard lock(mutex_);
    keys_[base] = std::move(state);
}

}  // namespace zumli
