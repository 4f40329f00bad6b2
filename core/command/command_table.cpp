/*
 * Keeps the named commands in a map sorted by name, reports their key shapes, and runs calls.
 * invoke looks up the name, then decodes every ArgSpec in table order, and the first failure
 * replies at once. It then dispatches on kind: sync bodies reply before return, deferred bodies
 * get a once-only reply, and async bodies run through spawn_task. run_body turns any exception a
 * body throws into a French failure outcome.
 */
#include "core/command/command_table.h"

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>

#include "core/command/runtime.h"

namespace zumli {

std::string command_not_found_text(const std::string& name) {
    return "La commande « " + name + " » n'existe pas.";
}

std::string argument_error_text(const std::string& command, const std::string& key,
                                const std::string& reason) {
    return "Arguments invalides pour la commande « " + command + " » : clé « " + key + " » : " + reason;
}

void CommandTable::add(const std::string& name, Command command) {
    // emplace never replaces, so a duplicate name throws and the first registration stays in the
    // table.
    if (!commands_.emplace(name, std::move(command)).second) {
        throw std::logic_error("command registered twice: " + name);
    }
}

// Shapes come out sorted by command name, because the map is ordered. Only the four optional kinds
// count as not required, so decoded and any_json keys are required.
std::vector<CommandShape> CommandTable::shapes() const {
    std::vector<CommandShape> shapes;
    for (const auto& [name, command] : commands_) {
        CommandShape shape{name, {}};
        for (const ArgSpec& spec : command.args) {
            const bool optional = spec.kind == ArgKind::optional_u32 || spec.kind == ArgKind::optional_u64 ||
                                  spec.kind == ArgKind::optional_channel ||
                                  spec.kind == ArgKind::optional_string;
            shape.keys.push_back({spec.key, !optional});
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

namespace {
Outcome run_body(const std::string& name, const CommandBody& body, const Args& args) {
    try {
        return body(args);
    } catch (const std::exception& error) {
        return Outcome::failure("Erreur interne de la commande « " + name + " » : " + error.what());
    } catch (...) {
        return Outcome::failure("Erreur interne de la commande « " + name + " ».");
    }
}
}  // namespace

void CommandTable::invoke(const std::string& name, const json& args, ChannelFactory& channels, Reply reply,
                          CancelToken cancel) const {
    const auto found = commands_.find(name);
    if (found == commands_.end()) {
        reply(Outcome::failure(command_not_found_text(name)));
        return;
    }
    const Command& command = found->second;
    Args decoded;
    for (const ArgSpec& spec : command.args) {
        const json* value = nullptr;
        // When `args` is not an object (an array, a string), every key counts as missing: optional
        // keys decode as empty and the first required key fails.
        if (args.is_object()) {
            const auto member = args.find(spec.key);
            if (member != args.end()) value = &*member;
        }
        ArgValue out;
        // The first failing key ends the call, and values decoded before it, channels included,
        // are dropped with `decoded`.
        if (auto reason = decode_argument(spec, value, channels, out)) {
            reply(Outcome::failure(argument_error_text(name, spec.key, *reason)));
            return;
        }
        decoded.set(spec.key, std::move(out));
    }
    decoded.set_cancel(std::move(cancel));
    // The wrapper returns success whenever the body returns, so `failure` reports only a throw.
    // `once` then drops that failure if the body had already replied.
    if (command.kind == CommandKind::deferred) {
        // Exactly once, even when the body throws after having replied.
        auto replied = std::make_shared<std::atomic<bool>>(false);
        Reply once = [replied, reply = std::move(reply)](const Outcome& outcome) {
            if (!replied->exchange(true)) reply(outcome);
        };
        const Outcome failure = run_body(
            name,
            [&](const Args& decoded_args) {
                command.deferred(decoded_args, once);
                return Outcome::success();
            },
            decoded);
        if (!failure.ok()) once(failure);
        return;
    }
    // Sync bodies run on the calling thread and reply before invoke returns.
    if (command.kind == CommandKind::sync) {
        reply(run_body(name, command.body, decoded));
        return;
    }
    // Everything is captured by value, because the task may run after invoke returns. Cancellation
    // is checked only before the body starts; after that, only the body can notice it, through
    // Args::cancel().
    spawn_task([name, body = command.body, decoded = std::move(decoded), reply = std::move(reply)] {
        if (decoded.cancel().cancelled()) {
            reply(Outcome::cancelled());
            return;
        }
        reply(run_body(name, body, decoded));
    });
}

}  // namespace zumli
