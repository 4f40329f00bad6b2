// Writing a whole file so that anyone reading it sees either what was there before or the whole new content,
// never a part: the content goes to a new file beside the target, reaches the disk, then takes the target's
// name.
#pragma once

#include <filesystem>
#include <string_view>

namespace zumli {

// Writes `content` to `target` (replacing a file that is there; a link there is replaced, not followed).
// The new file is readable by its owner only. Returns 0, or the errno of the step that failed; on failure
// `target` is as it was and no temporary file remains.
int write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace zumli
