// Stops this user's running programs that were started from a given folder (found by their executable, never
// by name, so a program of another user or one installed elsewhere is left alone).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zumli {

// True when `executable` (a path as /proc/PID/exe shows it) lies inside `folder` (both absolute).
bool executable_inside(std::string_view executable, std::string_view folder);

// Sends SIGKILL to every process of this user, other than this one, whose executable lies inside `folder`,
// then waits (a few seconds at most) until they have ended. Returns how many were signalled.
int kill_processes_started_from(const std::filesystem::path& folder);

}  // namespace zumli
