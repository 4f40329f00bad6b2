#include "core/command/page_protocol.h"

#include "core/common/bounded_json.h"

namespace zumli {

PageMessage read_page_message(const std::optional<std::string_view>& text) {
    json call;
    if (text) {
        auto parsed = parse_json_bounded(*text, kPageJsonLimits);
        if (parsed.status == JsonStatus::over_limit) return PageRefusal{std::string(kJsonOverLimitText)};
        call = std::move(parsed.value);
    }
    if (call.is_object() && call.size() == 1 && call.contains("cancel")) {
        return PageCancel{page_call_number(call["cancel"])};
    }
    const auto cmd = call.is_object() ? call.find("cmd") : call.end();
    if (!call.is_object() || cmd == call.end() || !cmd->is_string()) return PageRefusal{kMalformedCallText};
    PageInvoke invoke{cmd->get<std::string>(), json::object(), std::nullopt};
    if (const auto found = call.find("args"); found != call.end() && !found->is_null()) invoke.args = *found;
    if (const auto found = call.find("call"); found != call.end()) invoke.call = page_call_number(*found);
    return invoke;
}

std::optional<std::uint64_t> page_call_number(const json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0) return std::nullopt;
    return value.get<std::uint64_t>();
}

std::optional<std::uint64_t> page_channel_id(const json& value) {
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    const auto id = value.find("__zumliChannel");
    if (id == value.end() || !id->is_number_integer()) return std::nullopt;
    if (id->is_number_unsigned() ? id->get<std::uint64_t>() == 0 : id->get<std::int64_t>() <= 0) {
        return std::nullopt;
    }
    return id->get<std::uint64_t>();
}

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

std::string delivery_script(const std::vector<std::string>& entries) {
    if (entries.empty()) return {};
    std::size_t size = 32;
    for (const auto& entry : entries) size += entry.size() + 1;
    std::string script;
    script.reserve(size);
    script += "window.__zumliDeliver([";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) script += ',';
        script += entries[i];
    }
    script += "]);";
    return script;
}

std::string result_text(const Outcome& outcome) {
    return outcome.value().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace zumli
