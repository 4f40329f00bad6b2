// The standard reason phrase of an HTTP status code, as shown in download failures.
#pragma once

#include <string_view>

namespace zumli {

// "Not Found" for 404; "<unknown status code>" for a code without a registered phrase (599, 0, ...).
std::string_view http_reason_phrase(long status);

}  // namespace zumli
