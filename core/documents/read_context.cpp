/*
 * Holds what one reading shares across its steps. The deadline is fixed when the context is built.
 * `check` throws a `ReadStop` once the call is cancelled or the deadline passes, and `progress`
 * runs `check` first. `count_text` and `damaged` stop through `fail`.
 */
#include "core/documents/read_context.h"

#include <algorithm>
#include <cmath>

namespace zumli {

ReadContext::ReadContext(const DocumentSettings& limits, CancelToken cancel, ReadProgress progress)
    : limits_(limits),
      cancel_(std::move(cancel)),
      progress_(std::move(progress)),
      deadline_(std::chrono::steady_clock::now() + limits.time_limit) {}

void ReadContext::check() const {
    // A cancelled stop carries an empty message.
    if (cancel_.cancelled()) throw ReadStop{{}, true};
    if (std::chrono::steady_clock::now() >= deadline_) fail(kDocumentTooSlowText);
}

void ReadContext::progress(double share) {
    check();
    // A share of 0.4567 gives 456. A share below the next whole per-mille, or one going back, is
    // dropped; starting from -1 lets a first report of 0 through.
    const int permille = static_cast<int>(std::floor(std::clamp(share, 0.0, 1.0) * 1000.0));
    if (permille <= last_permille_) return;
    last_permille_ = permille;
    if (progress_) progress_(permille / 1000.0);
}

void ReadContext::count_text(std::size_t bytes) {
    text_bytes_ += bytes;
    // The total adds up across every call of this reading.
    if (text_bytes_ > limits_.max_text_bytes) fail(kDocumentTooMuchTextText);
}

void ReadContext::fail(std::string_view message) {
    throw ReadStop{std::string(message), false};
}

void ReadContext::damaged() {
    fail(kDocumentDamagedText);
}

}  // namespace zumli
