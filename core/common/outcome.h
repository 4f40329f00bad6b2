// The completion of one command: a JSON value, or one French error sentence shown to the user unchanged.
#pragma once

#include <string>
#include <utility>

#include "core/common/json.h"

namespace zumli {

class Outcome {
public:
    static Outcome success(ordered_json value = nullptr) { return Outcome(true, std::move(value), {}); }
    static Outcome failure(std::string message) { return Outcome(false, nullptr, std::move(message)); }

    bool ok() const { return ok_; }
    const ordered_json& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    Outcome(bool ok, ordered_json value, std::string error)
        : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

    bool ok_;
    ordered_json value_;
    std::string error_;
};

}  // namespace zumli
