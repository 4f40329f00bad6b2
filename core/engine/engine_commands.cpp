#include "core/engine/engine_commands.h"

#include "core/engine/chat.h"
#include "core/engine/chat_tools.h"
#include "core/engine/embed.h"
#include "core/engine/engine_address.h"
#include "core/engine/engine_key.h"
#include "core/engine/model_context.h"
#include "core/engine/openai_client.h"
#include "core/engine/openai_documents.h"

namespace zumli {
namespace {

// The page's messages as the engine takes them; a list that does not decode ends the call before it starts.
std::optional<std::string> decode_messages(const json& value, std::any& out) {
    std::vector<ChatMessage> messages;
    if (auto reason = decode_chat_messages(value, messages)) return reason;
    out = std::move(messages);
    return std::nullopt;
}

// The chat commands address the engine by the loopback host name; read when each call starts, so that a
// call made after the engine was switched goes to the new one.
std::string chat_url(const CoreConfig& config) {
    return engine_base_url(config, LoopbackName::host_name) + "/api/chat";
}

std::optional<std::string> decode_texts(const json& value, std::any& out) {
    std::vector<std::string> texts;
    if (auto reason = decode_embed_texts(value, texts)) return reason;
    out = std::move(texts);
    return std::nullopt;
}

// Marks a reply as in progress for as long as it runs (the settings panel says so when the engine changes).
std::optional<EngineChoice::ReplyInProgress> hold_reply(const CoreConfig& config) {
    if (!config.engine_choice) return std::nullopt;
    return config.engine_choice->begin_reply();
}

// The OpenAI-compatible server in use with its key, or nothing when the engine is the local kind. Read when
// each call starts, like the address.
std::optional<OpenAiServer> openai_server(const CoreConfig& config) {
    const EngineSelection engine = engine_in_use(config);
    if (engine.kind != EngineKind::openai) return std::nullopt;
    return OpenAiServer{engine.server, engine_key(config).key};
}

}  // namespace

void register_engine_commands(CommandTable& table, const CoreConfig& config) {
    const StallLimits limits = config.chat_limits;
    table.add("chat", {CommandKind::async,
                       {{"model", ArgKind::string},
                        {"messages", decode_messages},
                        {"numCtx", ArgKind::optional_u32},
                        {"onToken", ArgKind::channel}},
                       [config, limits](const Args& args) {
                           const auto reply = hold_reply(config);
                           if (const auto server = openai_server(config)) {
                               return openai_chat(*server, args.string("model"),
                                                  args.decoded<std::vector<ChatMessage>>("messages"),
                                                  args.channel("onToken").as_sink(), limits, args.cancel());
                           }
                           return chat(chat_url(config), args.string("model"),
                                       args.decoded<std::vector<ChatMessage>>("messages"),
                                       args.channel("onToken").as_sink(), limits, args.cancel(),
                                       args.optional_number("numCtx"));
                       }});
    table.add("chat_tools",
              {CommandKind::async,
               {{"model", ArgKind::string},
                {"messages", ArgKind::any_json},
                {"tools", ArgKind::any_json},
                {"numCtx", ArgKind::optional_u32},
                {"onToken", ArgKind::optional_channel}},
               [config, limits](const Args& args) {
                   const auto reply = hold_reply(config);
                   // With a channel the reply's text streams to it; without, it comes whole.
                   ChatToolsStream stream;
                   if (const Channel& on_token = args.channel("onToken"); on_token.connected()) {
                       stream.on_fragment = [on_token](const std::string& fragment) {
                           on_token.send(json(fragment));
                       };
                   }
                   stream.cancel = args.cancel();
                   if (const auto server = openai_server(config)) {
                       return openai_chat_tools(*server, args.string("model"), args.any("messages"),
                                                args.any("tools"), kChatToolsTimeLimit, limits, stream);
                   }
                   return chat_tools(chat_url(config), args.string("model"), args.any("messages"),
                                     args.any("tools"), args.optional_number("numCtx"), kChatToolsTimeLimit,
                                     limits, stream);
               }});
    table.add("engine_key_status", {CommandKind::async, {}, [config](const Args&) {
                                        return Outcome::success(engine_key_view(engine_key(config)));
                                    }});
    table.add("engine_key_set", {CommandKind::async, {{"key", ArgKind::string}}, [config](const Args& args) {
                                     return set_engine_key(config, args.string("key"));
                                 }});
    table.add("model_context", {CommandKind::async, {{"model", ArgKind::string}}, [config](const Args& args) {
                                    if (const auto server = openai_server(config))
                                        return openai_model_context(*server, args.string("model"),
                                                                    args.cancel());
                                    return model_context(engine_base_url(config, LoopbackName::host_name),
                                                         args.string("model"), args.cancel());
                                }});
    // Each batch's vectors travel on the channel as they come: {"done", "total", "vectors"}.
    table.add("embed_texts",
              {CommandKind::async,
               {{"model", ArgKind::string}, {"texts", decode_texts}, {"onProgress", ArgKind::channel}},
               [config](const Args& args) {
                   const Channel& progress = args.channel("onProgress");
                   const EmbedBatchHandler on_batch = [progress](std::size_t done, std::size_t total,
                                                                 json vectors) {
                       progress.send(json{{"done", done}, {"total", total}, {"vectors", std::move(vectors)}});
                   };
                   const auto& texts = args.decoded<std::vector<std::string>>("texts");
                   if (const auto server = openai_server(config)) {
                       return openai_embed_texts(*server, args.string("model"), texts, on_batch,
                                                 kEmbedStallLimits, args.cancel());
                   }
                   return embed_texts(engine_base_url(config, LoopbackName::host_name) + "/api/embed",
                                      args.string("model"), texts, on_batch, kEmbedStallLimits,
                                      args.cancel());
               }});
}

}  // namespace zumli
