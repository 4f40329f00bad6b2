// The namespaces a model's command runs in: bubblewrap's arguments for one command, and whether bubblewrap
// can make them on this machine (some systems refuse user namespaces to ordinary users).
#pragma once

#include <string>
#include <vector>

namespace zumli {

// Files and folders of the home folder that common tools read (their settings, their installed versions);
// shown read-only when they exist.
inline const std::vector<std::string> kToolFoldersInHome = {
    ".gitconfig", ".config/git", ".local/bin", ".cargo", ".rustup", ".pyenv", ".nvm", "go"};

struct GuestLayout {
    std::string bubblewrap;     // the bwrap executable
    std::string guest;          // the helper that applies limits and the ruleset inside
    std::string work;           // the work folder, writable, also the working directory
    std::string temporary;      // the command's private folder, shown as /tmp
    std::string home;           // the user's home folder, hidden; empty when there is none
    std::string home_stand_in;  // an empty private folder shown in its place, for the tools' own caches
    std::vector<std::string> readable;  // absolute paths shown read-only (missing ones are skipped)
    std::vector<std::string> hidden;    // absolute paths never shown, whatever else is (the app's folders)
    bool network = false;               // share the network (the ruleset limits it); false: none at all
    int ruleset_fd = -1;                // a Landlock ruleset the guest enforces, or -1
    long long processes = 0;            // the command's process count limit inside, or 0
};

// bwrap's whole argument list (program name first) running `command` (program name first) as a guest.
std::vector<std::string> bubblewrap_arguments(const GuestLayout& layout,
                                              const std::vector<std::string>& command);

// Whether bubblewrap at `bubblewrap` can make the namespaces and start `guest` in them: runs a guest that
// does nothing, once per call (a few milliseconds).
bool namespaces_work(const std::string& bubblewrap, const std::string& guest);

}  // namespace zumli
