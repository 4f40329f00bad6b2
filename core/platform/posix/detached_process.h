// Starts a long-lived background program that outlives the caller: own session, no terminal, standard streams
// on /dev/null, never left behind as a zombie of ours.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zumli {

struct DetachedLaunch {
    std::string executable;  // a path (absolute or relative to the current folder), not searched along PATH
    std::vector<std::string> arguments;  // after the program name
    // Set in the program's environment on top of ours (replacing a variable of the same name).
    std::vector<std::pair<std::string, std::string>> environment;
};

// 0 once the program runs (its exec succeeded); otherwise the errno of the step that failed.
int launch_detached(const DetachedLaunch& launch);

}  // namespace zumli
