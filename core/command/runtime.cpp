#include "core/command/runtime.h"

#include <thread>

namespace zumli {

void spawn_task(std::function<void()> task) {
    std::thread([task = std::move(task)]() noexcept {
        try {
            task();
        } catch (...) {
            // Bodies report failures as values; an escaped exception must not take the process down.
        }
    }).detach();
}

}  // namespace zumli
