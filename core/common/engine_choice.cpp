/*
 * Holds the current engine selection and key state behind one mutex. Readers get a shared pointer
 * to an immutable snapshot, so replace() never changes a selection already handed out; the old
 * snapshot lives until its last holder drops it.
 */
#include "core/common/engine_choice.h"

namespace zumli {

std::shared_ptr<const EngineSelection> EngineChoice::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

void EngineChoice::replace(EngineSelection next) {
    // The snapshot is built before the lock is taken, which keeps allocation out of the critical
    // section.
    auto replacement = std::make_shared<const EngineSelection>(std::move(next));
    const std::lock_guard lock(mutex_);
    current_ = std::move(replacement);
}

EngineKeyState EngineChoice::key() const {
    const std::lock_guard lock(mutex_);
    return key_;
}

void EngineChoice::set_key(EngineKeyState state) {
    const std::lock_guard lock(mutex_);
    key_ = std::move(state);
}

}  // namespace zumli
