/*
 * Adds the provisioning commands to the command table, each holding its own copy of the config.
 * hw_info runs synchronously and the others run asynchronously. install_engine and pull_model
 * forward progress to the page's channel and pass on its cancel token. setup_status combines an
 * engine's description and its readiness for one model into a single JSON object.
 */
#include "core/provision/provision_commands.h"

#include "core/engine/engine.h"
#include "core/provision/engine_install.h"
#include "core/provision/engine_start.h"
#include "core/provision/engine_status.h"
#include "core/provision/hardware_probe.h"

namespace zumli {
namespace {

// {"engine", "ollama_up", "model_ready", "remote", "address", "kind", "problem"}: an engine the app does not
// install counts as installed, and is ready when it answers with the model.
ordered_json setup_status(const CoreConfig& config, const std::string& model) {
    // A fresh engine is opened for each status request and used for both describe and readiness.
    const auto engine = open_engine(config);
    const EngineDescription description = engine->describe();
    const EngineReadiness ready = engine->readiness(model);
    ordered_json result;
    // The install folder is only inspected when this engine can be installed by the app; any other
    // engine is reported as "ok".
    result["engine"] = description.can.install ? std::string(engine_state_name(engine_state(config))) : "ok";
    result["ollama_up"] = ready.answering;
    result["model_ready"] = ready.model_ready;
    result["remote"] = description.remote;
    result["address"] = description.address;
    result["kind"] = description.kind;
    result["problem"] = ready.problem;
    return result;
}

}  // namespace

void register_provision_commands(CommandTable& table, const CoreConfig& config) {
    // Takes no arguments and reads the memory size of this machine.
    table.add("hw_info", {CommandKind::sync, {}, [](const Args&) { return Outcome::success(hw_info()); }});
    table.add("setup_status", {CommandKind::async, {{"model", ArgKind::string}}, [config](const Args& args) {
                                   return Outcome::success(setup_status(config, args.string("model")));
                               }});
    table.add("install_engine",
              {CommandKind::async, {{"onProgress", ArgKind::channel}}, [config](const Args& args) {
                   return install_engine(config, args.channel("onProgress").as_sink(), args.cancel());
               }});
    table.add("start_ollama",
              {CommandKind::async, {}, [config](const Args&) { return start_ollama(config); }});
    table.add("pull_model", {CommandKind::async,
                             {{"model", ArgKind::string}, {"onProgress", ArgKind::channel}},
                             [config](const Args& args) {
                                 // The pull goes through the engine opened for this config, not
                                 // through model_pull's functions directly.
                                 return open_engine(config)->pull_model(args.string("model"),
                                                                        args.channel("onProgress").as_sink(),
                                                                        args.cancel());
                             }});
}

}  // namespace zumli
