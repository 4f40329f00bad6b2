/*
 * Talks to an OpenAI-compatible server while keeping the local engine's shapes.
 * openai_model_entries makes one bounded GET of `/models`, and openai_list_models trims its `data`
 * list to names. For chat and tool steps, a JSON body is built (openai_chat_body, or
 * openai_tools_body through openai_messages) and sent by completion_request. read_completion then
 * reads the event stream into an OpenAiReply and maps any failure through server_failure.
 * openai_chat derives speed figures from fragment timings and the reply's usage; openai_chat_tools
 * rebuilds the assistant message with parsed arguments.
 */
#include "core/engine/openai_client.h"

#include <deque>
#include <optional>

#include "core/common/bounded_json.h"
#include "core/common/http_client.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"
#include "core/engine/openai_stream.h"

namespace zumli {
namespace {

// A model list is a few kilobytes; a server listing thousands still fits.
constexpr std::size_t kModelListMaxBytes = std::size_t{4} << 20;
// Caps the whole model-list exchange, so a server that keeps sending slowly still ends after
// twenty seconds.
constexpr std::chrono::milliseconds kModelListTimeLimit = std::chrono::seconds(20);
constexpr StallLimits kModelListStallLimits{std::chrono::seconds(10), std::chrono::seconds(10)};
// The stream's text and tool calls together, for a plain reply.
constexpr std::size_t kReplyMaxBytes = std::size_t{64} << 20;

using Clock = std::chrono::steady_clock;

// Only 2xx counts: 204 passes, 300 does not.
bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// The path is appended as is, so `base` must not end with a slash. The key and the refusal of
// redirects go on every request built here.
HttpRequest server_request(const OpenAiServer& server, std::string path) {
    HttpRequest request;
    request.url = server.base + path;
    request.bearer_token = server.key;
    request.follow_redirects = false;  // the key goes to the configured address and nowhere else
    return request;
}

// A base64 picture's type, from the first bytes its encoding starts with.
std::string_view picture_type(std::string_view base64) {
    // Prefixes are tried in this order; anything unmatched, including empty text, is labelled PNG.
    if (base64.starts_with("/9j/")) return "image/jpeg";
    if (base64.starts_with("R0lGOD")) return "image/gif";
    if (base64.starts_with("UklGR")) return "image/webp";
    return "image/png";
}

// For example, a picture labelled PNG becomes "data:image/png;base64," followed by its base64
// unchanged.
json picture_part(const std::string& base64) {
    return {{"type", "image_url"},
            {"image_url", {{"url", "data:" + std::string(picture_type(base64)) + ";base64," + base64}}}};
}

// Text with pictures as the list of parts the server takes; plain text as it is.
json message_content(const json& content, const json* images) {
    // Content that is not a string (null, number, object) counts as empty text once pictures make
    // a parts list.
    const json text = content.is_string() ? content : json("");
    // Without pictures, content passes unchanged, except that null becomes "".
    if (images == nullptr || !images->is_array() || images->empty())
        return content.is_null() ? text : content;
    json parts = json::array();
    // Empty text adds no text part, so a picture-only message is just its image parts; non-string
    // image entries are skipped.
    if (!text.get_ref<const std::string&>().empty()) parts.push_back({{"type", "text"}, {"text", text}});
    for (const json& image : *images)
        if (image.is_string()) parts.push_back(picture_part(image.get<std::string>()));
    return parts;
}

// Returns nullptr both for a non-object and for a missing name, so callers can chain lookups
// without checking types first.
const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A missing member and a non-string one both read as "".
std::string string_of(const json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// What a failed exchange says, in this protocol's words: the transfer's failures name the server, a refusal
// gets its sentence by status with the server's own words as details.
Outcome server_failure(const EngineStreamEnd& end, bool key_sent) {
    // Completed and stopped fall through to success; read_completion calls this only for the other
    // kinds.
    switch (end.kind) {
        case EngineStreamEnd::Kind::cancelled:
            return Outcome::cancelled();
        case EngineStreamEnd::Kind::transport:
            // Transport texts are matched by exact equality and reworded to name the server; any
            // other transport text passes through unchanged.
            if (end.text == kEngineStalledText) return Outcome::failure(std::string(kOpenAiStalledText));
            if (end.text == kEngineUnreachableText)
                return Outcome::failure(std::string(kOpenAiChatUnreachableText));
            if (end.text == kEngineInterruptedText)
                return Outcome::failure(std::string(kOpenAiInterruptedText));
            return Outcome::failure(end.text);
        case EngineStreamEnd::Kind::refused:
            // The key flag lets a 401 or 403 say whether the key was refused or missing.
            return Outcome::failure(openai_error_message(end.status, end.text, key_sent));
        case EngineStreamEnd::Kind::engine_error:
            // An engine error carries no status, so 500 is used, which picks the server-failed
            // sentence.
            return Outcome::failure(openai_error_message(500, end.text));
        case EngineStreamEnd::Kind::completed:
        case EngineStreamEnd::Kind::stopped:
            break;
    }
    return Outcome::success();
}

// Reads one completion stream into `reply`; an event carrying an `error` object ends it with the server's
// words. Returns the failure, or nothing when the stream was read whole.
std::optional<Outcome> read_completion(const HttpRequest& request, OpenAiReply& reply, std::size_t max_bytes,
                                       bool& too_large) {
    // Holds the raw record of the first event carrying an `error` object; the handler returning
    // false stops the reading there.
    std::optional<std::string> server_error;
    EngineStreamReader reader(std::make_unique<SseFraming>(), openai_event_shape(),
                              [&](ordered_json& value, std::string_view record) {
                                  // The error check comes before reply.read, so an error event
                                  // adds nothing to the reply.
                                  if (value.is_object()) {
                                      if (const auto error = value.find("error");
                                          error != value.end() && error->is_object()) {
                                          server_error = std::string(record);
                                          return false;
                                      }
                                  }
                                  // read fails only when `max_bytes` is passed; the flag tells the
                                  // caller why the reading stopped.
                                  if (!reply.read(value, max_bytes)) {
                                      too_large = true;
                                      return false;
                                  }
                                  return true;
                              });
    const EngineStreamEnd end = read_engine_stream(request, reader);
    // Transfer failures win over a server error or size overflow. The key flag comes from whether
    // a bearer token was set.
    if (end.kind != EngineStreamEnd::Kind::completed && end.kind != EngineStreamEnd::Kind::stopped)
        return server_failure(end, !request.bearer_token.empty());
    // The whole error record goes in as the body, so openai_error_message can pull the server's
    // message out of it.
    if (server_error) return Outcome::failure(openai_error_message(500, *server_error));
    if (too_large) return Outcome::failure(std::string(kJsonOverLimitText));
    return std::nullopt;
}

// The stream request brings limits and cancel; the key and the refusal of redirects are added as
// in server_request.
HttpRequest completion_request(const OpenAiServer& server, std::string body, const StallLimits& limits,
                               const CancelToken& cancel) {
    HttpRequest request =
        engine_stream_request(server.base + "/chat/completions", std::move(body), limits, cancel);
    request.bearer_token = server.key;
    request.follow_redirects = false;
    return request;
}

long long nanoseconds(Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
}

}  // namespace

// The order matters. Cancel, a missing client and an unreachable address are checked first. Then
// 401 or 403 is reported as a key problem even if the body transfer failed, though only a whole
// body supplies details, cut to kEngineErrorBodyMaxBytes and decoded leniently.
Outcome openai_model_entries(const OpenAiServer& server, const CancelToken& cancel) {
    HttpRequest request = server_request(server, "/models");
    request.cancel = cancel;
    request.total_timeout = kModelListTimeLimit;
    request.head_timeout = kModelListStallLimits.head;
    request.stall_timeout = kModelListStallLimits.stall;
    request.max_body_bytes = kModelListMaxBytes;
    const HttpResult result = http_fetch(request);
    if (result.failure == HttpFailure::cancelled) return Outcome::cancelled();
    if (result.failure == HttpFailure::client_unavailable) return Outcome::failure(result.error_text);
    if (result.failure == HttpFailure::before_head)
        return Outcome::failure(std::string(kOpenAiUnreachableText));
    if (result.status == 401 || result.status == 403) {
        const std::string body =
            result.failure == HttpFailure::none
                ? decode_utf8_lenient(std::string_view(result.body).substr(0, kEngineErrorBodyMaxBytes))
                : std::string();
        return Outcome::failure(
            openai_error_message(static_cast<std::uint16_t>(result.status), body, !server.key.empty()));
    }
    // Any other non-2xx status, or a transfer failure after the head, reads as a server that is
    // not compatible.
    if (result.failure != HttpFailure::none || !is_success(result.status))
        return Outcome::failure(std::string(kOpenAiNotCompatibleText));

    // The answer must parse within the engine limits as an object with a `data` array; that array
    // is returned as written.
    auto parsed = parse_ordered_json_bounded(result.body, kEngineJsonLimits);
    if (!parsed.ok() || !parsed.value.is_object())
        return Outcome::failure(std::string(kOpenAiNotCompatibleText));
    auto data = parsed.value.find("data");
    if (data == parsed.value.end() || !data->is_array())
        return Outcome::failure(std::string(kOpenAiNotCompatibleText));
    return Outcome::success(std::move(*data));
}

// Entries without a non-empty string `id` are skipped. `size` is 0 because the server gives none.
Outcome openai_list_models(const OpenAiServer& server, const CancelToken& cancel) {
    Outcome entries = openai_model_entries(server, cancel);
    if (!entries.ok()) return entries;
    ordered_json models = ordered_json::array();
    for (const ordered_json& entry : entries.value()) {
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
        ordered_json model;
        model["name"] = *id;
        model["size"] = 0;
        models.push_back(std::move(model));
        // Stops at 500 models; later entries are dropped.
        if (models.size() == 500) break;
    }
    return Outcome::success(std::move(models));
}

// A non-array is returned unchanged, and non-object elements are copied as they are.
json openai_messages(const json& page_messages) {
    if (!page_messages.is_array()) return page_messages;
    json out = json::array();
    // The calls of the last assistant message not answered yet: a tool's answer names the first one of its
    // tool (or the first one left).
    std::deque<std::pair<std::string, std::string>> unanswered;
    // The message's position in the page list, used to build ids for calls that lack one.
    std::size_t index = 0;
    for (const json& message : page_messages) {
        const std::size_t position = index++;
        if (!message.is_object()) {
            out.push_back(message);
            continue;
        }
        // A missing role becomes ""; missing content goes in as "" through message_content.
        const std::string role = string_of(member(message, "role"));
        const json* content = member(message, "content");
        json converted = {{"role", role},
                          {"content", message_content(content != nullptr ? *content : json(""),
                                                      member(message, "images"))}};
        const json* calls = member(message, "tool_calls");
        // An assistant message with calls replaces the queue, so tool answers can only match the
        // latest assistant's calls.
        if (role == "assistant" && calls != nullptr && calls->is_array() && !calls->empty()) {
            unanswered.clear();
            json list = json::array();
            std::size_t number = 0;
            for (const json& call : *calls) {
                std::string id = string_of(member(call, "id"));
                // For example, the second call of the message at position 3 gets "call_3_1".
                // `number` counts every call, so generated ids differ within a message.
                if (id.empty()) id = "call_" + std::to_string(position) + "_" + std::to_string(number);
                ++number;
                const json* function = member(call, "function");
                const std::string name = function != nullptr ? string_of(member(*function, "name")) : "";
                const json* arguments = function != nullptr ? member(*function, "arguments") : nullptr;
                // String arguments are kept as they are; other non-null JSON is dumped compactly
                // with invalid UTF-8 replaced; missing or null arguments become "{}".
                std::string text = "{}";
                if (arguments != nullptr && arguments->is_string())
                    text = arguments->get<std::string>();
                else if (arguments != nullptr && !arguments->is_null())
                    text = arguments->dump(-1, ' ', false, json::error_handler_t::replace);
                list.push_back(
                    {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", text}}}});
                unanswered.emplace_back(id, name);
            }
            converted["tool_calls"] = std::move(list);
        }
        // An explicit `tool_call_id` wins. Otherwise the answer takes the first queued call whose
        // name matches `tool_name`, else the first queued call, and removes it. With queued calls
        // (a, search) and (b, read), an answer named read takes b and the next unnamed one takes
        // a.
        if (role == "tool") {
            std::string id = string_of(member(message, "tool_call_id"));
            if (id.empty() && !unanswered.empty()) {
                const std::string name = string_of(member(message, "tool_name"));
                auto answered = unanswered.begin();
                for (auto it = unanswered.begin(); it != unanswered.end(); ++it) {
                    if (it->second == name) {
                        answered = it;
                        break;
                    }
                }
                id = answered->first;
                unanswered.erase(answered);
            }
            // With no id and an empty queue, the id sent is "".
            converted["tool_call_id"] = id;
        }
        out.push_back(std::move(converted));
    }
    return out;
}

// `include_usage` asks the server for the usage event that OpenAiReply reads. Dumping with replace
// keeps invalid UTF-8 from throwing.
std::string openai_chat_body(const std::string& model, const std::vector<ChatMessage>& messages) {
    json list = json::array();
    for (const ChatMessage& message : messages) {
        json images = message.images ? json(*message.images) : json();
        list.push_back(
            {{"role", message.role}, {"content", message_content(json(message.content), &images)}});
    }
    const json body = {{"model", model},
                       {"messages", std::move(list)},
                       {"stream", true},
                       {"stream_options", {{"include_usage", true}}}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The page's messages are converted first. The temperature is fixed at 0.2, and `tools` is sent
// only as a non-empty array.
std::string openai_tools_body(const std::string& model, const json& messages, const json& tools) {
    json body = {{"model", model},
                 {"messages", openai_messages(messages)},
                 {"stream", true},
                 {"stream_options", {{"include_usage", true}}},
                 {"temperature", 0.2}};
    if (tools.is_array() && !tools.empty()) body["tools"] = tools;
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome openai_chat(const OpenAiServer& server, const std::string& model,
                    const std::vector<ChatMessage>& messages, const MessageSink& on_token,
                    const StallLimits& limits, const CancelToken& cancel) {
    // `start` is taken before the request is sent; `first` and `last` mark the first and latest
    // text fragments.
    const HttpRequest request = completion_request(server, openai_chat_body(model, messages), limits, cancel);
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> first;
    Clock::time_point last = start;
    OpenAiReply reply([&](const std::string& fragment) {
        last = Clock::now();
        if (!first) first = last;
        on_token(ordered_json(fragment));
    });
    bool too_large = false;
    // On failure, fragments already given to `on_token` stay given; only the figures are lost.
    if (auto failure = read_completion(request, reply, kReplyMaxBytes, too_large)) return std::move(*failure);

    // The speed the page shows: the server's token count when it gives one, else the fragments received,
    // over the time the text took to arrive.
    ordered_json figures = ordered_json::object();
    const ordered_json& usage = reply.usage();
    // OpenAiReply keeps only unsigned counts in usage, so reading the count as uint64 holds.
    // Without it, the count of non-empty fragments stands in.
    const bool counted = usage.is_object() && usage.contains("completion_tokens");
    figures["eval_count"] = counted ? usage["completion_tokens"].get<std::uint64_t>() : reply.fragments();
    // With no fragment at all, no durations are given.
    if (first) {
        // When only one fragment came (last equals first), the span runs to now instead, and a
        // zero span becomes 1 ns. For example, a single fragment 2 s after start gives
        // prompt_eval_duration 2,000,000,000.
        const long long spent = nanoseconds((last > *first ? last : Clock::now()) - *first);
        figures["eval_duration"] = spent > 0 ? spent : 1;
        figures["prompt_eval_duration"] = nanoseconds(*first - start);
    }
    if (usage.is_object() && usage.contains("prompt_tokens"))
        figures["prompt_eval_count"] = usage["prompt_tokens"];
    return Outcome::success(std::move(figures));
}

Outcome openai_chat_tools(const OpenAiServer& server, const std::string& model, const json& messages,
                          const json& tools, std::chrono::milliseconds time_limit, const StallLimits& limits,
                          const ChatToolsStream& stream) {
    // `time_limit` replaces the total timeout the stream request set.
    HttpRequest request =
        completion_request(server, openai_tools_body(model, messages, tools), limits, stream.cancel);
    request.total_timeout = time_limit;
    OpenAiReply reply([&](const std::string& fragment) {
        // Fragments are forwarded only when the caller gave a handler; the reply still gathers
        // them either way.
        if (stream.on_fragment) stream.on_fragment(fragment);
    });
    bool too_large = false;
    if (auto failure = read_completion(request, reply, stream.max_message_bytes, too_large))
        return std::move(*failure);

    ordered_json message;
    message["role"] = "assistant";
    message["content"] = reply.content();
    ordered_json calls = ordered_json::array();
    for (const ordered_json& call : reply.tool_calls()) {
        const ordered_json& function = call["function"];
        // Every call entry OpenAiReply builds holds string arguments, so the reference read holds.
        const std::string& text = function["arguments"].get_ref<const std::string&>();
        // Arguments as an object, as the local engine gives them; text that is no JSON stays text for the
        // page to report.
        auto parsed =
            parse_ordered_json_bounded(text.empty() ? std::string_view("{}") : text, kEngineJsonLimits);
        ordered_json entry;
        entry["id"] = call["id"];
        entry["function"]["name"] = function["name"];
        entry["function"]["arguments"] = parsed.ok() ? std::move(parsed.value) : ordered_json(text);
        calls.push_back(std::move(entry));
    }
    // `tool_calls` is left out when the server asked for none.
    if (!calls.empty()) message["tool_calls"] = std::move(calls);
    return Outcome::success(std::move(message));
}

}  // namespace zumli
