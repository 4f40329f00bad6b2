// How long a transfer may go without progress before it fails: until the answer's status line arrives, then
// between any two reads of the answer.
#pragma once

#include <chrono>

namespace zumli {

// How often a waiting transfer wakes to compare the time without progress with its limits. A cancel wakes it
// at once whatever this is; tests lengthen it to show that.
inline constexpr std::chrono::milliseconds kIdleTick{1000};

struct StallLimits {
    std::chrono::milliseconds head;   // from the request until the answer's status line
    std::chrono::milliseconds stall;  // then between any two reads of the answer
    std::chrono::milliseconds tick = kIdleTick;
};

// A large model may take minutes to load on a processor before its first word; words then come steadily.
inline constexpr StallLimits kChatStallLimits{std::chrono::seconds(300), std::chrono::seconds(120)};
// Downloads (a model through the engine, the engine's release) report progress all along.
inline constexpr StallLimits kDownloadStallLimits{std::chrono::seconds(60), std::chrono::seconds(60)};

}  // namespace zumli
