// The web for a network namespace without network: pasta (from passt) attached to the namespaces of one
// process, giving it user-mode networking towards the outside while none of this machine's own addresses
// (its loopback, the gateway's mapping to it, its listening ports) is mapped into the namespace.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zumli {

// pasta's whole argument list (program name first) joining the user namespace `user_namespace_fd` and the
// network namespace `network_namespace_fd` (both open in pasta under the same numbers), configuring its
// interface, address and routes, and forwarding nothing to or from this machine; it writes its process id to
// `pid_file` once it runs in the background.
std::vector<std::string> pasta_arguments(const std::string& pasta, int user_namespace_fd,
                                         int network_namespace_fd, const std::string& pid_file);

// One pasta attached to a namespace; killed (and waited for) when this goes.
class PastaNetwork {
  public:
    PastaNetwork() = default;
    ~PastaNetwork() { stop(); }
    PastaNetwork(const PastaNetwork&) = delete;
    PastaNetwork& operator=(const PastaNetwork&) = delete;

    // Starts pasta for the namespaces of `pid` and returns once the namespace's network is up (pasta goes
    // to the background only then). Returns an empty string, or why the namespace has no network.
    std::string attach(const std::string& pasta, pid_t pid, const std::string& pid_file);

    // Kills pasta, if it runs, and returns once it has ended.
    void stop();

  private:
    int process_fd_ = -1;  // a pidfd of pasta in the background
};

}  // namespace zumli
