// French words for JSON values, for the reasons given when a value from outside has the wrong shape.
#pragma once

#include <string>

#include "core/common/json.h"

namespace zumli {

// The value's type as a French noun phrase: "une chaîne", "un tableau", "null"…
std::string json_type_name(const json& value);

// "attendu : <what>, reçu : <the value's type>", the reason given when a value has the wrong type.
std::string expected_text(const std::string& what, const json& value);

}  // namespace zumli
