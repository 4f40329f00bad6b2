// Starts a helper program of ours (bubblewrap's trial run, pasta, systemd-run) with nothing of the app's
// standard streams: its input and output on /dev/null, its errors where the caller reads them or on
// /dev/null, and only the descriptors named handed on, under the same numbers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zumli {

// `arguments` starts with the program's path. Returns 0 and the child's pid in `pid`, or the errno of the
// failed start. `error_fd` -1: its errors go to /dev/null.
int quiet_spawn(const std::vector<std::string>& arguments, int error_fd, const std::vector<int>& handed_on,
                pid_t& pid);

// Waits for `pid` to end; its wait status.
int wait_for_exit(pid_t pid);

}  // namespace zumli
