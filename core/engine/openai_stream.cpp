/*
 * Decodes OpenAI server-sent events. openai_event_shape names the parts of each event the stream
 * reader keeps. OpenAiReply::read folds each kept event into gathered content, tool calls and
 * usage, and counts their bytes against one limit. openai_error_message turns a status and body
 * into a French sentence followed by the server's own words.
 */
#include "core/engine/openai_stream.h"

#include "core/common/bounded_json.h"
#include "core/common/utf8.h"
#include "core/engine/engine_errors.h"

namespace zumli {
namespace {

const ordered_json* member(const ordered_json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::string string_member(const ordered_json& object, const char* name) {
    const ordered_json* value = member(object, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The tool calls are few (a model asks for a handful at most): an index beyond this is not one.
constexpr std::uint64_t kMaxToolCallIndex = 64;

}  // namespace

// Keeps `usage` whole and, in each element of `choices`, only `delta` with its `content` and
// `tool_calls`, the members read() uses.
KeptShape openai_event_shape() {
    return kept_part(
        "", {kept_whole("usage"),
             kept_part(
                 "choices",
                 {kept_part("", {kept_part("delta", {kept_whole("content"), kept_whole("tool_calls")})})})});
}

bool OpenAiReply::read(const ordered_json& value, std::size_t max_bytes) {
    // Only unsigned counts are kept. Usage is replaced only when at least one of the two counts is
    // present, so a later event without counts keeps the earlier figures.
    if (const ordered_json* usage = member(value, "usage"); usage != nullptr && usage->is_object()) {
        ordered_json figures = ordered_json::object();
        for (const char* name : {"prompt_tokens", "completion_tokens"}) {
            const ordered_json* count = member(*usage, name);
            if (count != nullptr && count->is_number_unsigned()) figures[name] = *count;
        }
        if (!figures.empty()) usage_ = std::move(figures);
    }
    const ordered_json* choices = member(value, "choices");
    // Events with no choices, such as a usage-only event, end here; only the first choice is read.
    if (choices == nullptr || !choices->is_array() || choices->empty()) return true;
    const ordered_json* delta = member((*choices)[0], "delta");
    if (delta == nullptr || !delta->is_object()) return true;

    if (const ordered_json* text = member(*delta, "content"); text != nullptr && text->is_string()) {
        const std::string& fragment = text->get_ref<const std::string&>();
        // Empty fragments are neither counted nor forwarded, so fragments() counts only non-empty
        // ones.
        if (!fragment.empty()) {
            bytes_ += fragment.size();
            // Bytes are counted before the append, so an overflowing fragment is never stored:
            // with a limit of 10 and 8 held, a 5-byte fragment gives 13 and returns false.
            if (bytes_ > max_bytes) return false;
            content_ += fragment;
            ++fragments_;
            if (on_fragment_) on_fragment_(fragment);
        }
    }
    const ordered_json* calls = member(*delta, "tool_calls");
    if (calls == nullptr || !calls->is_array()) return true;
    for (const ordered_json& call : *calls) {
        const ordered_json* index_value = member(call, "index");
        // A call without an unsigned `index` goes to a new slot at the end.
        std::uint64_t index = tool_calls_.size();
        if (index_value != nullptr && index_value->is_number_unsigned())
            index = index_value->get<std::uint64_t>();
        // An index of 64 or above is skipped, so one event cannot grow the list without bound.
        if (index >= kMaxToolCallIndex) continue;
        // Gaps are filled with empty entries: a first event at index 2 creates three entries.
        while (tool_calls_.size() <= index) {
            tool_calls_.push_back(
                {{"id", ""}, {"type", "function"}, {"function", {{"name", ""}, {"arguments", ""}}}});
        }
        ordered_json& entry = tool_calls_[static_cast<std::size_t>(index)];
        // The id is set only when non-empty, so later pieces without one keep it.
        if (const std::string id = string_member(call, "id"); !id.empty()) entry["id"] = id;
        if (const ordered_json* function = member(call, "function")) {
            const std::string name = string_member(*function, "name");
            const std::string arguments = string_member(*function, "arguments");
            // Names and arguments arrive in pieces that are appended, and they count toward the
            // same byte limit as the text.
            bytes_ += name.size() + arguments.size();
            if (bytes_ > max_bytes) return false;
            entry["function"]["name"] = entry["function"]["name"].get<std::string>() + name;
            entry["function"]["arguments"] = entry["function"]["arguments"].get<std::string>() + arguments;
        }
    }
    return true;
}

std::string openai_error_message(std::uint16_t status, std::string_view body, bool key_sent) {
    std::string words;
    const auto parsed = parse_ordered_json_bounded(body, kEngineJsonLimits);
    if (parsed.ok()) {
        // The server's words come from `error` when it is a string, else from `error.message`;
        // without either, the raw body is used.
        if (const ordered_json* error = member(parsed.value, "error")) {
            words = error->is_string() ? error->get<std::string>() : string_member(*error, "message");
        }
    }
    if (words.empty()) words = std::string(body);
    std::string sentence;
    // A 401 or 403 is worded as a refused key or a missing key, depending on whether one was sent.
    if (status == 401 || status == 403) {
        sentence = key_sent ? kOpenAiKeyRefusedText : kOpenAiKeyMissingText;
    } else if (status == 404) {
        sentence = kOpenAiModelUnknownText;
    } else if (status == 429) {
        sentence = kOpenAiBusyText;
    } else if (status >= 500) {
        sentence = kOpenAiServerFailedText;
    } else {
        // Any other status below 500, such as 400, gets the refused prefix with its status text.
        sentence = std::string(kOpenAiRefusedPrefix) + " (" + http_status_text(status) + ").";
    }
    if (words.empty()) return sentence;
    // The details are decoded leniently, then cut at a UTF-8 boundary to kErrorDetailsMaxChars
    // characters.
    words = decode_utf8_lenient(words);
    words.resize(utf8_prefix_bytes(words, kErrorDetailsMaxChars));
    return sentence + std::string(kErrorDetailsSeparator) + words;
}

}  // namespace zumli
