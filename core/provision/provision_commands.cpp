#include "core/provision/provision_commands.h"

#include "core/engine/engine_address.h"
#include "core/engine/engine_key.h"
#include "core/engine/openai_client.h"
#include "core/provision/engine_install.h"
#include "core/provision/engine_start.h"
#include "core/provision/engine_status.h"
#include "core/provision/hardware_probe.h"
#include "core/provision/model_pull.h"

namespace zumli {
namespace {

// An OpenAI-compatible server has nothing to install, start or download: it is ready when it lists the
// model. `problem` says why it is not, in French.
ordered_json server_status(const CoreConfig& config, const EngineSelection& engine,
                           const std::string& model) {
    const Outcome listed = openai_list_models({engine.server, engine_key(config).key});
    bool listed_model = false;
    if (listed.ok()) {
        for (const auto& entry : listed.value()) listed_model = listed_model || entry["name"] == model;
    }
    ordered_json result;
    result["engine"] = "ok";
    result["ollama_up"] = listed.ok();
    result["model_ready"] = listed_model;
    result["remote"] = true;
    result["address"] = engine.server;
    result["kind"] = "openai";
    result["problem"] = listed.ok() ? std::string() : listed.error();
    return result;
}

}  // namespace

void register_provision_commands(CommandTable& table, const CoreConfig& config) {
    table.add("hw_info", {CommandKind::sync, {}, [](const Args&) { return Outcome::success(hw_info()); }});
    table.add("setup_status",
              {CommandKind::async, {{"model", ArgKind::string}}, [config](const Args& args) {
                   const EngineSelection engine = engine_in_use(config);
                   if (engine.kind == EngineKind::openai)
                       return Outcome::success(server_status(config, engine, args.string("model")));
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
                                 if (engine_in_use(config).kind == EngineKind::openai)
                                     return Outcome::failure(std::string(kOpenAiNoDownloadText));
                                 return pull_model(config, args.string("model"),
                                                   args.channel("onProgress").as_sink(), args.cancel());
                             }});
}

}  // namespace zumli
