// JSON types used across the core. `json` keeps object members sorted (the order engine requests are sent
// in); `ordered_json` keeps insertion order (result records whose member order is fixed).
#pragma once

#include <nlohmann/json.hpp>

namespace zumli {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

}  // namespace zumli
