// Runs a program so that nothing it starts outlives it. A small child process of ours, the reaper, makes
// itself the subreaper of everything below it, starts the program, and once the program has exited (or the
// caller stops the run) kills and reaps every process still below it: background jobs, and those that left
// the program's process group or session (setsid, nohup … &) alike, since orphans come back to the reaper
// rather than to init.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zumli {

inline constexpr int kMaxHandedOn = 4;

struct ReapedLaunch {
    std::string executable;                // an absolute path
    std::vector<std::string> arguments;    // program name first
    std::vector<std::string> environment;  // the program's whole environment, "NAME=value" entries
    std::string directory;                 // the program's working folder
    int output_fd = -1;                    // becomes its standard output; standard input is /dev/null
    int error_fd = -1;                     // becomes its standard error
    int confinement_fd = -1;               // a Landlock ruleset the program enforces just before exec, or -1
    // The ruleset is not enforced here but handed to the program, open under the same number, for a helper
    // further down to enforce (mounting namespaces is refused to a process under Landlock).
    bool confinement_inherited = false;
    // Further descriptors handed to the program open under the same numbers (at most kMaxHandedOn).
    std::vector<int> handed_on;
    long long memory_bytes = 0;  // the program's data size limit (RLIMIT_DATA), or 0 for none
};

// The step that kept the program from running.
enum class LaunchStep { none, reaper, directory, confinement, exec };

struct ReapedExit {
    LaunchStep failed_step = LaunchStep::none;
    int error = 0;      // errno of the failed step
    int status = 0;     // the program's exit code, or 128 + the number of the signal that ended it
    bool lost = false;  // the reaper itself was killed: what it watched may still run
};

class ReapedProcess {
  public:
    ReapedProcess() = default;
    // Stops the run and waits for the reaper when the caller has not finished it.
    ~ReapedProcess();
    ReapedProcess(const ReapedProcess&) = delete;
    ReapedProcess& operator=(const ReapedProcess&) = delete;

    // Starts the reaper, which starts the program. Returns 0 or errno. The launch's descriptors stay the
    // caller's to close.
    int start(const ReapedLaunch& launch);

    // Readable (or at its end) once the reaper is done: the program has exited and nothing it started runs.
    int done_fd() const { return report_fd_; }

    // Asks the reaper to kill the program and everything it started; the run then finishes soon after.
    void stop();

    // Waits for the reaper to be done (after a stop, a few seconds at most before it is killed) and tells
    // how the run ended.
    ReapedExit finish();

  private:
    pid_t reaper_ = -1;
    int control_fd_ = -1;  // closing it tells the reaper to stop
    int report_fd_ = -1;
};

}  // namespace zumli
