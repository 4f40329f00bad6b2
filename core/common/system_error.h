// How the core reports a failed file or process operation: the system's message, then " (os error N)".
#pragma once

#include <string>

namespace zumli {

std::string system_error_text(int error_number);

// The text for the current value of errno.
std::string last_system_error_text();

}  // namespace zumli
