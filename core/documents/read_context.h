// What every format's reader shares while it works: the limits, the cancel request, the deadline, the
// progress report and the budget of text. A reader stops by throwing `ReadStop`, which the dispatcher turns
// into the call's outcome; nothing of it leaves this folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/documents/document.h"

namespace zumli {

struct ReadStop {
    std::string message;  // French, shown as is; empty when cancelled
    bool cancelled = false;
};

// Called with the share of the work done, from 0 to 1, never going back.
using ReadProgress = std::function<void(double)>;

class ReadContext {
  public:
    ReadContext(const DocumentSettings& limits, CancelToken cancel, ReadProgress progress);

    const DocumentSettings& limits() const { return limits_; }
    const CancelToken& cancel() const { return cancel_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // Throws when the call was cancelled or the time limit has passed.
    void check() const;
    // Reports progress (throttled to whole per-mille steps) after a check.
    void progress(double share);
    // Counts text taken into the document; throws once the whole exceeds the limit.
    void count_text(std::size_t bytes);

    [[noreturn]] static void fail(std::string_view message);
    [[noreturn]] static void damaged();

  private:
    DocumentSettings limits_;
    CancelToken cancel_;
    ReadProgress progress_;
    std::chrono::steady_clock::time_point deadline_;
    int last_permille_ = -1;
    std::size_t text_bytes_ = 0;
};

}  // namespace zumli
