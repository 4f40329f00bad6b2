// Where long work reports its progress or the pieces of its result, one JSON message at a time, in order.
// The command layer forwards them to the page; a test may record them. Called from the working thread.
#pragma once

#include <functional>

#include "core/common/json.h"

namespace zumli {

using MessageSink = std::function<void(const ordered_json&)>;

}  // namespace zumli
