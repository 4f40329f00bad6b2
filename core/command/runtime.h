// Runs asynchronous command bodies. Any number may be in flight at once (a long stream never starves a
// download), so each task gets its own detached thread; closing the app does not wait for them.
#pragma once

#include <functional>

namespace zumli {

void spawn_task(std::function<void()> task);

}  // namespace zumli
