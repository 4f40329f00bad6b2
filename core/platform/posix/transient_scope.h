// One memory cap for a whole tree of processes: a transient scope of the user's service manager
// (`systemd-run --user --scope`), whose cgroup counts every process started inside, wherever it goes.
#pragma once

#include <string>
#include <vector>

namespace zumli {

// The arguments (program name first) that run what follows them in a new scope of at most `memory_bytes` of
// memory (swap included) and `tasks` processes.
std::vector<std::string> scope_prefix(const std::string& systemd_run, long long memory_bytes,
                                      long long tasks);

// Whether the user's service manager runs and makes such scopes here: runs /bin/true in one (a few tens of
// milliseconds); false without systemd-run, without a user manager, or when it refuses.
bool user_scope_works(const std::string& systemd_run);

}  // namespace zumli
