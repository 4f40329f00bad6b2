// The named commands the page may call: lookup (exact, case-sensitive), argument decoding in table order,
// then the body: sync bodies on the calling thread, async bodies as tasks on the runtime, deferred bodies on
// the calling thread, completing later through the reply they are handed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/command/arguments.h"
#include "core/common/outcome.h"

namespace zumli {

// `deferred` suits work that waits on the calling thread's own event loop (a dialog awaiting the user)
// without holding it up.
enum class CommandKind { sync, async, deferred };

using CommandBody = std::function<Outcome(const Args&)>;
// Completes a call exactly once; for async commands it is called from a worker thread.
using Reply = std::function<void(const Outcome&)>;

// A deferred body must call the reply exactly once, from the calling thread or later from any thread.
using DeferredBody = std::function<void(const Args&, Reply)>;

struct Command {
    CommandKind kind;
    std::vector<ArgSpec> args;
    CommandBody body;            // sync and async commands
    DeferredBody deferred = {};  // deferred commands
};

// What the page must send to a command: its name and its argument keys, in the table's order.
struct CommandKeyShape {
    std::string key;
    bool required;  // false for the optional kinds (missing or null allowed)
};
struct CommandShape {
    std::string name;
    std::vector<CommandKeyShape> keys;
};

class CommandTable {
  public:
    void add(const std::string& name, Command command);
    bool contains(const std::string& name) const { return commands_.count(name) != 0; }
    // Every command's shape, by name (for checks of the page's side of the contract).
    std::vector<CommandShape> shapes() const;

    // Never throws; `reply` is always called exactly once (before return for sync commands and for failures
    // found before the body starts). The body sees `cancel` as `Args::cancel()`; an async call cancelled
    // before its body starts completes with the cancelled outcome without running it.
    void invoke(const std::string& name, const json& args, ChannelFactory& channels, Reply reply,
                CancelToken cancel = CancelToken()) const;

  private:
    std::map<std::string, Command> commands_;
};

std::string command_not_found_text(const std::string& name);
std::string argument_error_text(const std::string& command, const std::string& key,
                                const std::string& reason);

}  // namespace zumli
