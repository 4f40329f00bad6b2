// JSON that comes from outside (the page, the engine, downloaded metadata) is parsed only after a linear scan
// has checked its size and nesting depth: a deeply nested value is never built, so nothing recursive (copy,
// comparison, serialization, destruction) ever runs on an unbounded value.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/common/json.h"

namespace zumli {

inline constexpr std::string_view kJsonOverLimitText = "Données trop imbriquées ou trop volumineuses.";

// Far deeper than any legitimate value (messages, tool calls, progress lines), far below the stack's reach.
inline constexpr std::size_t kJsonMaxDepth = 512;
// A call from the page: the largest legitimate one is a conversation carrying pictures.
inline constexpr std::size_t kPageJsonMaxBytes = std::size_t{256} << 20;
// One line of an engine stream, or one whole engine answer.
inline constexpr std::size_t kEngineJsonMaxBytes = std::size_t{64} << 20;

struct JsonLimits {
    std::size_t max_bytes;
    std::size_t max_depth = kJsonMaxDepth;
};

inline constexpr JsonLimits kPageJsonLimits{kPageJsonMaxBytes};
inline constexpr JsonLimits kEngineJsonLimits{kEngineJsonMaxBytes};

// True when `text` is at most `max_bytes` long and no array or object in it is nested deeper than
// `max_depth` (brackets inside strings, escaped quotes included, do not count). Says nothing about validity.
bool json_within_limits(std::string_view text, const JsonLimits& limits);

enum class JsonStatus { ok, invalid, over_limit };

template <typename Json>
struct BoundedJson {
    JsonStatus status = JsonStatus::invalid;
    Json value;  // discarded unless ok
    bool ok() const { return status == JsonStatus::ok; }
};

BoundedJson<json> parse_json_bounded(std::string_view text, const JsonLimits& limits);
// Keeps members in the order they were written.
BoundedJson<ordered_json> parse_ordered_json_bounded(std::string_view text, const JsonLimits& limits);

}  // namespace zumli
