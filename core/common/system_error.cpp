#include "core/common/system_error.h"

#include <cerrno>
#include <cstring>

namespace zumli {

std::string system_error_text(int error_number) {
    char buffer[512] = {};
    // GNU strerror_r returns the message, which may or may not live in `buffer`.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string last_system_error_text() {
    return system_error_text(errno);
}

}  // namespace zumli
