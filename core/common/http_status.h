// HTTP status texts as users see them in failure messages: "404 Not Found".
#pragma once

#include <string>
#include <string_view>

namespace zumli {

// The reason phrase of the HTTP status code registry; "<unknown status code>" for a code without one.
std::string_view http_reason_phrase(long status);

// The code, one blank and its reason phrase: "599 <unknown status code>".
std::string http_status_text(long status);

}  // namespace zumli
