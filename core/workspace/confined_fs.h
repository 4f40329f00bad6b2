// File-system access below the work folder that never follows a link: every name of a resolved target is
// opened relative to its parent folder with O_NOFOLLOW, so a link planted after the resolution (or a dangling
// link whose target would be created) cannot lead an operation out of the work folder.
#pragma once

#include <string>
#include <vector>

#include "core/platform/posix/fd_io.h"

namespace zumli {

// The folder that holds a target and the target's name in it ("." when the target is the work folder).
struct ConfinedEntry {
    UniqueFd folder;
    std::string name;
};

// Opens the folder holding the last of `names`, walking down from `root`. With `create`, missing folders on
// the way are made (an existing non-folder there fails with EEXIST). Returns 0 or an errno value.
int open_parent(const std::string& root, const std::vector<std::string>& names, bool create,
                ConfinedEntry& out);

// Opens every one of `names` as a folder below `root`, making missing ones with `create`. Returns 0 or errno.
int open_folder(const std::string& root, const std::vector<std::string>& names, bool create, UniqueFd& out);

// openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC). When the name is a link, reports what following it
// would have reported if that is an error (a dangling link: ENOENT), else ELOOP. Returns 0 or errno.
int open_entry(int folder, const std::string& name, int flags, UniqueFd& out, unsigned mode = 0);

// Removes the folder `name` of `folder` with everything in it; links inside are removed as links. Returns 0
// or errno (what was removed before a failure stays removed).
int remove_tree(int folder, const std::string& name);

}  // namespace zumli
