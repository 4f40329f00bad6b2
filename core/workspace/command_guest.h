// The namespaces a model's command runs in: bubblewrap's arguments for one command, and whether bubblewrap
// can make them on this machine (some systems refuse user namespaces to ordinary users).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumli {

// Folders of the home folder that common tools read (their settings, their installed versions); shown
// read-only when they exist, without the credential files below. ~/.gitconfig is never shown: a stand-in
// with the user's name and e-mail takes its place.
inline const std::vector<std::string> kToolFoldersInHome = {".config/git", ".local/bin", ".cargo", ".rustup",
                                                            ".pyenv",      ".nvm",       "go"};

// Credential files inside the tool folders, hidden whenever their folder is shown.
inline const std::vector<std::string> kToolCredentialsInHome = {
    ".cargo/credentials.toml", ".cargo/credentials", ".config/git/credentials", ".git-credentials"};

// Where the helper is shown inside the guest, whatever folder the app was built or installed in (a home
// folder or /tmp would be hidden by the guest's own stand-ins).
inline constexpr std::string_view kGuestInside = "/run/zumli/guest";

// The default size of the guest's /tmp, which lives in memory.
inline constexpr long long kGuestTmpBytes = 512LL << 20;

struct GuestLayout {
    std::string bubblewrap;  // the bwrap executable
    std::string guest;       // the helper that applies limits and the ruleset inside, shown at kGuestInside
    std::string work;        // the work folder, writable, also the working directory
    std::string temporary;   // the command's private folder, shown as /tmp
    std::string home;        // the user's home folder, hidden; empty when there is none
    std::string home_stand_in;  // an empty private folder shown in its place, for the tools' own caches
    std::vector<std::string> readable;  // absolute paths shown read-only (missing ones are skipped)
    std::vector<std::string> hidden;    // absolute paths never shown, whatever else is (the app's folders)
    int info_fd = -1;                   // where bubblewrap writes the guest's process id, or -1
    int wait_fd = -1;         // the helper waits for a byte (or the end) here before the command, or -1
    int ruleset_fd = -1;      // a Landlock ruleset the guest enforces, or -1
    long long processes = 0;  // the command's process count limit inside, or 0
    int status_fd = -1;       // where the helper tells it started (see zumli-command-guest), or -1
    int seccomp_fd = -1;      // the system call filter for bubblewrap to load, or -1
    long long tmp_bytes = 0;  // the size of the guest's /tmp (and /var/tmp); 0: kGuestTmpBytes
    std::string gitconfig_stand_in;  // a file shown as ~/.gitconfig instead of the user's, or empty
    std::vector<std::string> unset_environment;  // variables bubblewrap's caller needed, not for the command
};

// bwrap's whole argument list (program name first) running `command` (program name first) as a guest.
std::vector<std::string> bubblewrap_arguments(const GuestLayout& layout,
                                              const std::vector<std::string>& command);

// Whether bubblewrap can make `layout` and start its helper there: runs a guest that does nothing in that
// very layout, once per call (a few milliseconds).
bool namespaces_work(const GuestLayout& layout);

}  // namespace zumli
