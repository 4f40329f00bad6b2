// The completion of one command: a JSON value, one French error sentence shown to the user unchanged, or the
// news that the call was cancelled at the caller's request (not an error: nothing is shown for it).
//
// How each layer says that something failed (one style per layer):
//   common             a status beside the value (HttpResult::failure, JsonStatus), for the caller to
//                      word; the shared sentences it defines (kJsonOverLimitText) are only handed on.
//   platform           an `int`: 0 when it went well, else the errno of the step that failed (or a result
//                      struct carrying it in `error`, or a status such as SecretResult::Status with the
//                      service's own words beside it); the caller words it with system_error_text or
//                      secret_failure_text. Never a sentence of ours. A value that may be missing is an empty
//                      string (a path) or a `bool`.
//   command            `Outcome` through the call's `Reply`; the table's own failures (unknown command, bad
//                      argument) are French sentences built by command_not_found_text/argument_error_text.
//   settings, secrets, `Outcome` from every function a command calls. Helpers below them that check a value
//   engine, workspace, from outside (argument decoders, message decoders, archive checks) return
//   provision          `std::optional<std::string>`; checks of a settings value return a `bool` and the
//   caller
//                      gives the sentence named beside it (kEngineAddressInvalidText…).
//   documents          `Outcome` from the commands and read_document_file; inside the folder a reader stops
//                      by throwing `ReadStop` (a French sentence, or cancelled), which read_document_file
//                      turns into the Outcome: nothing thrown leaves the folder.
//   window             `std::optional<std::string>` when the window cannot open; a call's failure goes back
//                      to the page as its Outcome's sentence.
// `std::optional<std::string>` means one thing everywhere in the core: the reason something failed (a French
// sentence, or an English one where it is said to be for diagnostics only), or nothing when it went well.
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
