// What the readers of outside JSON must give, checked against an independent reading of the same input (the
// JSON library's own parser, used only on inputs the reader accepted or that lie well inside the limits, so
// nothing deep reaches it). Each function returns a description of the first broken property, or nothing.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/bounded_json.h"
#include "core/engine/engine_errors.h"
#include "core/engine/model_pull.h"
#include "core/engine/stream_lines.h"

namespace zumli::fuzz {

// Depth of a parsed value, without recursion.
inline std::size_t depth_of(const json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        const auto [item, depth] = stack.back();
        stack.pop_back();
        if (!item->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *item) stack.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// The library's reading of `input` when it is valid JSON well inside the engine's limits (a margin keeps
// the two parsers' ways of counting depth out of the comparison).
inline std::optional<json> oracle_reading(std::string_view input) {
    if (input.size() > kEngineJsonMaxBytes) return std::nullopt;
    // A cheap bound first: no value can be deeper than its count of opening brackets.
    if (static_cast<std::size_t>(std::count_if(
            input.begin(), input.end(), [](char c) { return c == '[' || c == '{'; })) >= kJsonMaxDepth - 2) {
        return std::nullopt;
    }
    json value = json::parse(input, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

inline const json* string_member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? &*found : nullptr;
}

// A chat line: an `error` string is the error, else `message.content` is the fragment, else it is skipped.
inline std::optional<std::string> check_stream_line(std::string_view input, const StreamLine& read) {
    const auto oracle = oracle_reading(input);
    if (!oracle) return std::nullopt;
    if (const json* error = string_member(*oracle, "error")) {
        if (read.kind != StreamLine::Kind::error || read.text != error->get<std::string>())
            return "a chat line's error was not read as the engine's words";
        return std::nullopt;
    }
    const json* message =
        oracle->is_object() && oracle->contains("message") ? &oracle->at("message") : nullptr;
    const json* content = message != nullptr ? string_member(*message, "content") : nullptr;
    if (content != nullptr) {
        if (read.kind != StreamLine::Kind::fragment || read.text != content->get<std::string>())
            return "a chat line's content was not read as the fragment";
    } else if (read.kind != StreamLine::Kind::skip) {
        return "a chat line without an error or a content was not skipped";
    }
    return std::nullopt;
}

// A pull line: an `error` string is the error, any other JSON value is progress, kept as it was.
inline std::optional<std::string> check_pull_line(std::string_view input, const PullLine& read) {
    const auto oracle = oracle_reading(input);
    if (!oracle) return std::nullopt;
    if (const json* error = string_member(*oracle, "error")) {
        if (read.kind != PullLine::Kind::error || read.error != error->get<std::string>())
            return "a pull line's error was not read as the engine's words";
    } else if (read.kind != PullLine::Kind::progress || read.value != *oracle) {
        return "a pull line's progress was not kept as the engine wrote it";
    }
    return std::nullopt;
}

// An error body: the engine's own `error` string when there is one, else the body; the message names the
// status and stays bounded whatever the body.
inline std::optional<std::string> check_error_body(std::string_view input, const EngineErrorDetail& detail,
                                                   const std::string& message) {
    if (message.rfind("Moteur IA (500", 0) != 0)
        return "an error message does not name the engine and status";
    if (message.size() > input.size() + 256 && message.size() > 4096)
        return "an error message grew unbounded";
    const auto oracle = oracle_reading(input);
    if (!oracle) return std::nullopt;
    const json* error = string_member(*oracle, "error");
    if (error != nullptr && (!detail.engine_words || detail.text != error->get<std::string>()))
        return "an error body's own words were not taken";
    if (error == nullptr && detail.engine_words) return "an error body without an error string gave words";
    return std::nullopt;
}

// The page's call: its arguments stay within the depth limit and read back the same once written.
inline std::optional<std::string> check_page_args(const json& args) {
    if (depth_of(args) > kJsonMaxDepth) return "a value deeper than the limit got through";
    std::string written;
    try {
        written = args.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // text that is not UTF-8, read leniently: written back only with replacements
    }
    if (json::parse(written, nullptr, false) != args)
        return "accepted arguments do not read back the same once written";
    return std::nullopt;
}

}  // namespace zumli::fuzz
