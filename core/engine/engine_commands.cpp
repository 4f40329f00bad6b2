#include "core/engine/engine_commands.h"

#include "core/engine/chat.h"
#include "core/engine/chat_tools.h"
#include "core/engine/engine_address.h"

namespace zumli {
namespace {

// The page's messages as the engine takes them; a list that does not decode ends the call before it starts.
std::optional<std::string> decode_messages(const json& value, std::any& out) {
    std::vector<ChatMessage> messages;
    if (auto reason = decode_chat_messages(value, messages)) return reason;
    out = std::move(messages);
    return std::nullopt;
}

// The chat commands address the engine by the loopback host name.
std::string chat_url(const CoreConfig& config) {
    return engine_base_url(config, LoopbackName::host_name) + "/api/chat";
}

}  // namespace

void register_engine_commands(CommandTable& table, const CoreConfig& config) {
    const std::string url = chat_url(config);
    table.add("chat",
              {CommandKind::async,
               {{"model", ArgKind::string}, {"messages", decode_messages}, {"onToken", ArgKind::channel}},
               [url](const Args& args) {
                   return chat(url, args.string("model"), args.decoded<std::vector<ChatMessage>>("messages"),
                               args.channel("onToken").as_sink());
               }});
    table.add("chat_tools", {CommandKind::async,
                             {{"model", ArgKind::string},
                              {"messages", ArgKind::any_json},
                              {"tools", ArgKind::any_json},
                              {"numCtx", ArgKind::optional_u32}},
                             [url](const Args& args) {
                                 return chat_tools(url, args.string("model"), args.any("messages"),
                                                   args.any("tools"), args.optional_number("numCtx"));
                             }});
}

}  // namespace zumli
