/*
 * Turns one line from a tool server into an McpMessage, and builds the single-line JSON-RPC
 * messages the app sends. Decoding checks the size and JSON bounds first, then the envelope, then
 * sorts the message by the fields it holds. A method makes a request (with an id) or a
 * notification (without); otherwise an id with a result or an error makes an answer. Each refusal
 * carries one of the header's French sentences.
 */
#include "core/tools/mcp_message.h"

namespace zumli {

namespace {

bool valid_id(const json& id) {
    // Fractional numbers, booleans, objects and arrays are not accepted as ids.
    return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

McpDecoded refused(std::string_view why) {
    return {std::nullopt, std::string(why)};
}

// Line breaks inside strings are escaped by dump(), so one message stays one line.
std::string line_of(const json& message) {
    // The replace handler swaps invalid UTF-8 for the replacement character instead of throwing,
    // so building an outgoing line cannot fail on a bad string.
    return message.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace

McpDecoded decode_mcp_message(std::string_view line) {
    // Checked before parsing so an oversized line is never parsed; the bounded parser's own
    // over_limit status gives the same sentence.
    if (line.size() > kMcpMessageMaxBytes) return refused(kMcpTooLargeText);
    BoundedJson<json> parsed = parse_json_bounded(line, kMcpJsonLimits);
    if (parsed.status == JsonStatus::over_limit) return refused(kMcpTooLargeText);
    if (!parsed.ok()) return refused(kMcpInvalidText);
    json& value = parsed.value;
    if (value.is_array()) return refused(kMcpBatchText);
    if (!value.is_object()) return refused(kMcpInvalidText);
    const auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") return refused(kMcpInvalidText);

    McpMessage message;
    const auto id = value.find("id");
    // An id of null counts as no id, so a message with a method and a null id is a notification.
    const bool has_id = id != value.end() && !id->is_null();
    if (has_id && !valid_id(*id)) return refused(kMcpInvalidText);
    if (has_id) message.id = *id;

    if (const auto method = value.find("method"); method != value.end()) {
        if (!method->is_string()) return refused(kMcpInvalidText);
        message.method = method->get<std::string>();
        message.kind = has_id ? McpKind::request : McpKind::notification;
        if (const auto params = value.find("params"); params != value.end()) {
            if (!params->is_object()) return refused(kMcpInvalidText);
            message.params = std::move(*params);
        }
        return {std::move(message), {}};
    }
    // Without a method only an answer is left, and an answer needs an id.
    if (!has_id) return refused(kMcpInvalidText);
    // A result is looked for before an error, so a message carrying both is taken as a result; a
    // null result is still a result.
    if (const auto result = value.find("result"); result != value.end()) {
        message.kind = McpKind::result;
        message.result = std::move(*result);
        return {std::move(message), {}};
    }
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object()) return refused(kMcpInvalidText);
    const auto code = error->find("code");
    const auto text = error->find("message");
    // The code must be an integer; the message text is optional and stays empty when it is missing
    // or not a string.
    if (code == error->end() || !code->is_number_integer()) return refused(kMcpInvalidText);
    message.kind = McpKind::error;
    message.error_code = code->get<int>();
    if (text != error->end() && text->is_string()) message.error_message = text->get<std::string>();
    return {std::move(message), {}};
}

std::string mcp_request(long long id, std::string_view method, const json& params) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // Null params are left out of the line rather than sent as null.
    if (!params.is_null()) message["params"] = params;
    return line_of(message);
}

std::string mcp_notification(std::string_view method, const json& params) {
    json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    return line_of(message);
}

std::string mcp_result(const json& id, const json& result) {
    return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string mcp_error(const json& id, int code, std::string_view message) {
    return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

}  // namespace zumli
