/*
 * Turns each string the page posts into a call, a cancel or a refusal, and builds the script text
 * that carries channel messages and completions back. Parsing is bounded by kPageJsonLimits; an
 * oversized text is refused with its own message. channel_entry and settlement_entry make array
 * texts, and delivery_script joins them into one window.__zumliDeliver call.
 */
#include "core/command/page_protocol.h"

#include "core/common/bounded_json.h"

namespace zumli {

PageMessage read_page_message(const std::optional<std::string_view>& text) {
    json call;
    // With no text, `call` stays null and ends as a malformed-call refusal.
    if (text) {
        auto parsed = parse_json_bounded(*text, kPageJsonLimits);
        if (parsed.status == JsonStatus::over_limit) return PageRefusal{std::string(kJsonOverLimitText)};
        call = std::move(parsed.value);
    }
    // Only an object whose sole member is "cancel" is a cancel; {"cancel":1,"x":2} is read as a
    // call and refused for lacking "cmd". A cancel whose value is not a positive number carries no
    // number.
    if (call.is_object() && call.size() == 1 && call.contains("cancel")) {
        return PageCancel{page_call_number(call["cancel"])};
    }
    const auto cmd = call.is_object() ? call.find("cmd") : call.end();
    if (!call.is_object() || cmd == call.end() || !cmd->is_string()) return PageRefusal{kMalformedCallText};
    const auto number = call.find("call");
    // A call number of 0, -1 or "7" leaves this empty, so the call is refused.
    const auto call_number = number == call.end() ? std::nullopt : page_call_number(*number);
    // Without its number, the call's completion would have nowhere to go.
    if (!call_number) return PageRefusal{kMalformedCallText};
    PageInvoke invoke{cmd->get<std::string>(), json::object(), *call_number};
    // A missing or null "args" stays an empty object. Any other value, even a non-object, is
    // passed on as is.
    if (const auto found = call.find("args"); found != call.end() && !found->is_null()) invoke.args = *found;
    return invoke;
}

std::optional<std::uint64_t> page_call_number(const json& value) {
    // Only unsigned-typed numbers count here: a signed value is refused even when positive, though
    // page_channel_id accepts one.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0) return std::nullopt;
    return value.get<std::uint64_t>();
}

std::optional<std::uint64_t> page_channel_id(const json& value) {
    // The object must hold nothing but the id: {"__zumliChannel":3} gives 3, while adding any
    // other member gives nothing. 0 and negative ids are refused.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    const auto id = value.find("__zumliChannel");
    if (id == value.end() || !id->is_number_integer()) return std::nullopt;
    if (id->is_number_unsigned() ? id->get<std::uint64_t>() == 0 : id->get<std::int64_t>() <= 0) {
        return std::nullopt;
    }
    return id->get<std::uint64_t>();
}

// Channel 2, seq 0 and message {"a":1} give [2,0,{"a":1}]. The message is spliced in raw, so it
// must already be valid JSON. The extra 48 bytes fit two 20-digit numbers plus brackets and
// commas.
std::string channel_entry(std::uint64_t channel, std::uint64_t seq, std::string_view message) {
    std::string entry;
    entry.reserve(message.size() + 48);
    entry += '[';
    entry += std::to_string(channel);
    entry += ',';
    entry += std::to_string(seq);
    entry += ',';
    entry += message;
    entry += ']';
    return entry;
}

std::string settlement_entry(std::uint64_t call, const Outcome& outcome) {
    // Both outcomes travel as a quoted string: call 5 succeeding with {"x":1} gives
    // [5,true,"{\"x\":1}"].
    const std::string text = outcome.ok() ? result_text(outcome) : outcome.error();
    // The text as one string literal: JSON's escapes are JavaScript's, and raw UTF-8 (U+2028 included) is
    // valid inside a string since ES2019.
    const std::string literal = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string entry;
    entry.reserve(literal.size() + 32);
    entry += '[';
    entry += std::to_string(call);
    entry += outcome.ok() ? ",true," : ",false,";
    entry += literal;
    entry += ']';
    return entry;
}

namespace {

void append_list(std::string& script, const std::vector<std::string>& entries) {
    script += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) script += ',';
        script += entries[i];
    }
    script += ']';
}

}  // namespace

std::string delivery_script(const std::vector<std::string>& entries,
                            const std::vector<std::string>& settlements) {
    // Without settlements the call gets a single argument: one entry [1,0,"hi"] gives
    // window.__zumliDeliver([[1,0,"hi"]]);. Settlements alone give window.__zumliDeliver([],[…]);.
    if (entries.empty() && settlements.empty()) return {};
    // 40 bytes cover the fixed text around the lists; each entry adds its length plus one for its
    // comma.
    std::size_t size = 40;
    for (const auto& entry : entries) size += entry.size() + 1;
    for (const auto& entry : settlements) size += entry.size() + 1;
    std::string script;
    script.reserve(size);
    script += "window.__zumliDeliver(";
    append_list(script, entries);
    if (!settlements.empty()) {
        script += ',';
        append_list(script, settlements);
    }
    script += ");";
    return script;
}

std::string result_text(const Outcome& outcome) {
    // Compact output, with invalid UTF-8 replaced instead of throwing.
    return outcome.value().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace zumli
