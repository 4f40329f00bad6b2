/*
 * Registers the page's engine commands in the command table, all of them async. Argument specs are
 * decoded and checked before a handler runs, so a handler can read typed values directly. Most
 * handlers call `open_engine` on each call, so the engine is the one chosen when the command
 * starts. `chat` and `chat_tools` also hold a reply marker for as long as they run. `engine_test`
 * and `engine_key_set` validate an address and key given by the panel before touching any engine
 * or the key.
 */
#include "core/engine/engine_commands.h"

#include "core/engine/engine.h"
#include "core/engine/engine_models.h"
#include "core/engine/openai_client.h"
#include "core/settings/engine_address.h"
#include "core/settings/engine_choice.h"
#include "core/settings/engine_key.h"
#include "core/settings/settings_file.h"

namespace zumli {
namespace {

// The page's messages as the engine takes them; a list that does not decode ends the call before it starts.
std::optional<std::string> decode_messages(const json& value, std::any& out) {
    // The decoded vector is moved into `out`, where the handler later reads it with
    // `args.decoded<std::vector<ChatMessage>>`.
    std::vector<ChatMessage> messages;
    if (auto reason = decode_chat_messages(value, messages)) return reason;
    out = std::move(messages);
    return std::nullopt;
}

// Same as the messages: the texts end up in `out` for `args.decoded<std::vector<std::string>>`.
std::optional<std::string> decode_texts(const json& value, std::any& out) {
    std::vector<std::string> texts;
    if (auto reason = decode_embed_texts(value, texts)) return reason;
    out = std::move(texts);
    return std::nullopt;
}

// Marks a reply as in progress for as long as it runs (the settings panel says so when the engine changes).
std::optional<EngineChoice::ReplyInProgress> hold_reply(const CoreConfig& config) {
    // Without an engine choice in the config nothing is marked. Otherwise the caller keeps the
    // returned value in a local for the handler's whole run.
    if (!config.engine_choice) return std::nullopt;
    return config.engine_choice->begin_reply();
}

// The engine an address names, for « Tester »: an OpenAI-compatible server with the key given, else the key
// kept for that very address (never another server's); the local kind without a key. Gives how many models
// it holds and their names.
Outcome engine_test(const CoreConfig& config, const std::string& address,
                    const std::optional<std::string>& kind, const std::optional<std::string>& key) {
    EngineSelection selection;
    // A missing kind means "ollama". An unknown name fails with the OpenAI address text.
    const std::optional<EngineKind> named = engine_kind_named(kind.value_or("ollama"));
    if (!named) return Outcome::failure(std::string(kOpenAiAddressInvalidText));
    selection.kind = *named;
    // A server kind needs an acceptable OpenAI address and, when a key is given, an acceptable
    // key. The address is then normalised into the server's base URL.
    if (engine_kind_at_server(*named)) {
        if (!openai_address_acceptable(address))
            return Outcome::failure(std::string(kOpenAiAddressInvalidText));
        if (key && !openai_key_acceptable(*key)) return Outcome::failure(std::string(kOpenAiKeyInvalidText));
        selection.server = openai_base_url(address);
    } else {
        if (!engine_address_acceptable(address))
            return Outcome::failure(std::string(kEngineAddressInvalidText));
        // For the local kind the address is taken as the host. `engine_for` builds that engine
        // without the key.
        selection.host = address;
    }
    // A fresh CancelToken means this test cannot be cancelled from the page.
    const Outcome listed = engine_for(config, selection, key)->list_models(CancelToken());
    if (!listed.ok()) return listed;
    // Listing models "a" and "b" gives {"models": 2, "names": ["a", "b"]}.
    ordered_json result;
    result["models"] = listed.value().size();
    ordered_json names = ordered_json::array();
    for (const auto& model : listed.value()) names.push_back(model["name"]);
    result["names"] = std::move(names);
    return Outcome::success(std::move(result));
}

// The server a key is set for: the address the panel names, else the server in use.
Outcome key_set(const CoreConfig& config, const std::string& key, const std::optional<std::string>& address) {
    if (address && !openai_address_acceptable(*address))
        return Outcome::failure(std::string(kOpenAiAddressInvalidText));
    // With no address given, the key goes to the server of the live choice.
    const std::string base = address ? openai_base_url(*address) : engine_in_use(config).server;
    return set_engine_key(config, base, key);
}

}  // namespace

void register_engine_commands(CommandTable& table, const CoreConfig& config) {
    // Copied once at registration; the chat lambdas capture this copy by value.
    const StallLimits limits = config.chat_limits;
    table.add("engine_describe",
              {CommandKind::async, {}, [config](const Args&) {
                   return Outcome::success(engine_description_json(open_engine(config)->describe()));
               }});
    table.add("chat", {CommandKind::async,
                       {{"model", ArgKind::string},
                        {"messages", decode_messages},
                        {"numCtx", ArgKind::optional_u32},
                        {"onToken", ArgKind::channel}},
                       [config, limits](const Args& args) {
                           // Held until `chat` returns, which includes the whole streaming of the
                           // reply.
                           const auto reply = hold_reply(config);
                           return open_engine(config)->chat(
                               args.string("model"), args.decoded<std::vector<ChatMessage>>("messages"),
                               args.optional_number("numCtx"), args.channel("onToken").as_sink(), limits,
                               args.cancel());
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
                   // The channel is optional. If the page did not connect one, `on_fragment` stays
                   // unset.
                   if (const Channel& on_token = args.channel("onToken"); on_token.connected()) {
                       // Copies the channel into the callback, and each fragment is sent as one
                       // JSON string.
                       stream.on_fragment = [on_token](const std::string& fragment) {
                           on_token.send(json(fragment));
                       };
                   }
                   stream.cancel = args.cancel();
                   return open_engine(config)->chat_tools(args.string("model"), args.any("messages"),
                                                          args.any("tools"), args.optional_number("numCtx"),
                                                          kChatToolsTimeLimit, limits, stream);
               }});
    table.add("engine_key_status", {CommandKind::async, {}, [config](const Args&) {
                                        return Outcome::success(engine_key_view(engine_key(config)));
                                    }});
    table.add("engine_key_set", {CommandKind::async,
                                 {{"key", ArgKind::string}, {"address", ArgKind::optional_string}},
                                 [config](const Args& args) {
                                     return key_set(config, args.string("key"),
                                                    args.optional_string("address"));
                                 }});
    // Answers {"contextLength": N or null} from whichever engine is live.
    table.add("model_context", {CommandKind::async, {{"model", ArgKind::string}}, [config](const Args& args) {
                                    return open_engine(config)->model_context(args.string("model"),
                                                                              args.cancel());
                                }});
    table.add("engine_test", {CommandKind::async,
                              {{"address", ArgKind::string},
                               {"kind", ArgKind::optional_string},
                               {"key", ArgKind::optional_string}},
                              [config](const Args& args) {
                                  return engine_test(config, args.string("address"),
                                                     args.optional_string("kind"),
                                                     args.optional_string("key"));
                              }});
    table.add("list_models", {CommandKind::async, {}, [config](const Args& args) {
                                  return open_engine(config)->list_models(args.cancel());
                              }});
    // Each batch's vectors travel on the channel as they come: {"done", "total", "vectors"}.
    table.add("embed_texts",
              {CommandKind::async,
               {{"model", ArgKind::string}, {"texts", decode_texts}, {"onProgress", ArgKind::channel}},
               [config](const Args& args) {
                   const Channel& progress = args.channel("onProgress");
                   // Called once per batch. For example, after a second batch of 32 out of 100
                   // texts it sends {"done": 64, "total": 100, "vectors": [...]}, assuming `done`
                   // counts texts so far.
                   const EmbedBatchHandler on_batch = [progress](std::size_t done, std::size_t total,
                                                                 json vectors) {
                       progress.send(json{{"done", done}, {"total", total}, {"vectors", std::move(vectors)}});
                   };
                   // Uses kEmbedStallLimits instead of the chat limits captured above.
                   return open_engine(config)->embed(args.string("model"),
                                                     args.decoded<std::vector<std::string>>("texts"),
                                                     on_batch, kEmbedStallLimits, args.cancel());
               }});
}

}  // namespace zumli
