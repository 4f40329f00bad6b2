// Shows a folder in the user's file manager, through the desktop's own opener (xdg-open along PATH).
#pragma once

#include <filesystem>

namespace zumli {

// 0 once the opener runs; ENOENT when there is no opener; otherwise the errno of the launch. The opener is
// not waited for.
int open_in_file_manager(const std::filesystem::path& folder);

}  // namespace zumli
