// Finds a program the way the system's exec functions would: through the folders of PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// The first `<folder>/<name>` along `search_path` (a PATH value: folders separated by ':', an empty entry
// meaning the current folder) that is a regular file this process may execute; empty when there is none.
std::string find_executable_in(std::string_view search_path, std::string_view name);

// The same along the PATH of this process (the system's default search path when PATH is not set).
std::string find_executable_on_path(std::string_view name);

}  // namespace zumli
