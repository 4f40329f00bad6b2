// The completion of one command: a JSON value, one French error sentence shown to the user unchanged, or the
// news that the call was cancelled at the caller's request (not an error: nothing is shown for it).
#pragma once

#include <string>
#include <utility>

#include "core/common/json.h"

namespace zumli {

// The text a cancelled call carries, for callers that only know success and failure.
inline constexpr const char* kCancelledText = "Opération annulée.";

class Outcome {
  public:
    static Outcome success(ordered_json value = nullptr) { return Outcome(true, std::move(value), {}); }
    static Outcome failure(std::string message) { return Outcome(false, nullptr, std::move(message)); }
    static Outcome cancelled() {
        Outcome outcome(false, nullptr, kCancelledText);
        outcome.cancelled_ = true;
        return outcome;
    }

    bool ok() const { return ok_; }
    bool was_cancelled() const { return cancelled_; }
    const ordered_json& value() const { return value_; }
    const std::string& error() const { return error_; }

  private:
    Outcome(bool ok, ordered_json value, std::string error)
        : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

    bool ok_;
    ordered_json value_;
    std::string error_;
    bool cancelled_ = false;
};

}  // namespace zumli
