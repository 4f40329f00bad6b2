#include "core/engine/engine_commands.h"

#include "core/engine/chat.h"
#include "core/engine/chat_tools.h"
#include "core/engine/engine_address.h"

namespace zumli {
namespace {

// The chat commands address the engine by the loopback host name.
std::string chat_url() {
    return engine_base_url(LoopbackName::host_name) + "/api/chat";
}

}  // namespace

void register_engine_commands(CommandTable& table) {
    table.add("chat",
              {CommandKind::async,
               {{"model", ArgKind::string}, {"messages", ArgKind::messages}, {"onToken", ArgKind::channel}},
               [](const Args& args) {
                   return chat(chat_url(), args.string("model"), args.messages("messages"),
                               args.channel("onToken"));
               }});
    table.add("chat_tools", {CommandKind::async,
                             {{"model", ArgKind::string},
                              {"messages", ArgKind::any_json},
                              {"tools", ArgKind::any_json},
                              {"numCtx", ArgKind::optional_u32}},
                             [](const Args& args) {
                                 return chat_tools(chat_url(), args.string("model"), args.any("messages"),
                                                   args.any("tools"), args.optional_number("numCtx"));
                             }});
}

}  // namespace zumli
