/*
 * Guards JSON parsing with a cheap pre-scan. json_within_limits walks the text once, checking its
 * size and its bracket depth outside strings, and parse_bounded runs the library parser only when
 * that scan passes. Both public parsers share that template and differ only in whether member
 * order is kept. Callers read the status to tell over-limit input from malformed input.
 */
#include "core/common/bounded_json.h"

namespace zumli {
namespace {

template <typename Json>
BoundedJson<Json> parse_bounded(std::string_view text, const JsonLimits& limits) {
    BoundedJson<Json> result;
    if (!json_within_limits(text, limits)) {
        result.status = JsonStatus::over_limit;
        result.value = Json(Json::value_t::discarded);
        return result;
    }
    // The parser itself keeps its nesting on the heap; only the value it builds needed bounding.
    result.value = Json::parse(text.begin(), text.end(), nullptr, false);
    // With exceptions turned off, the parser returns a discarded value for malformed text, and
    // that is how invalid is told from ok.
    result.status = result.value.is_discarded() ? JsonStatus::invalid : JsonStatus::ok;
    return result;
}

}  // namespace

bool json_within_limits(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.max_bytes) return false;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skipping the escaped character keeps \" from closing the string; a trailing
                // backslash just ends the loop.
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // Example: with max_depth 512, the 513th unclosed opening bracket fails at once,
                // without reading the rest.
                if (++depth > limits.max_depth) return false;
                break;
            case ']':
            case '}':
                // A closer with nothing open is ignored here and left for the parser to reject.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

BoundedJson<json> parse_json_bounded(std::string_view text, const JsonLimits& limits) {
    return parse_bounded<json>(text, limits);
}

BoundedJson<ordered_json> parse_ordered_json_bounded(std::string_view text, const JsonLimits& limits) {
    return parse_bounded<ordered_json>(text, limits);
}

}  // namespace zumli
