// What a file tool would act on, for the approval dialog: the full path and what is there now.
#pragma once

#include <string>

#include "core/common/outcome.h"

namespace zumli {

// {root: the canonical work folder, path: the absolute target, kind: "file" | "folder" | "link" | "other" |
// "missing", size: bytes of a file (0 otherwise)}. Fails with the confinement's error text, like the tools.
Outcome fs_target(const std::string& root, const std::string& path);

}  // namespace zumli
