#include "core/provision/provision_commands.h"

#include "core/provision/engine_install.h"
#include "core/provision/engine_start.h"
#include "core/provision/engine_status.h"
#include "core/provision/hardware_probe.h"
#include "core/provision/model_pull.h"

namespace zumli {

void register_provision_commands(CommandTable& table, const CoreConfig& config) {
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
                                 return pull_model(config, args.string("model"),
                                                   args.channel("onProgress").as_sink(), args.cancel());
                             }});
}

}  // namespace zumli
