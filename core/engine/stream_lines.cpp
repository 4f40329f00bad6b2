/*
 * Turns one line of the engine's streamed answer into a StreamLine. Parsing keeps only the members
 * the shape names. An error string then wins over a message's content, and the figures are
 * gathered only when the line carries done set to true.
 */
#include "core/engine/stream_lines.h"

#include "core/common/bounded_json.h"

namespace zumli {

namespace {

constexpr const char* kStatNames[] = {"load_duration", "prompt_eval_count", "prompt_eval_duration",
                                      "eval_count",    "eval_duration",     "total_duration"};

// Null unless `done` is exactly true. Otherwise it is an object holding only those listed figures
// that are non-negative numbers, so a last line without figures still gives an empty object, not
// null.
ordered_json reply_stats(const ordered_json& line) {
    const auto done = line.find("done");
    if (done == line.end() || *done != true) return nullptr;
    ordered_json stats = ordered_json::object();
    for (const char* name : kStatNames) {
        const auto value = line.find(name);
        if (value != line.end() && value->is_number() && value->get<double>() >= 0) stats[name] = *value;
    }
    return stats;
}

}  // namespace

KeptShape stream_line_shape() {
    std::vector<KeptShape> members = {kept_whole("error"), kept_part("message", {kept_whole("content")}),
                                      kept_whole("done")};
    for (const char* name : kStatNames) members.push_back(kept_whole(name));
    return kept_part("", std::move(members));
}

StreamLine read_stream_value(const ordered_json& value) {
    if (!value.is_object()) return {};
    if (const auto error = value.find("error"); error != value.end() && error->is_string()) {
        return {StreamLine::Kind::error, error->get<std::string>(), nullptr};
    }
    const auto message = value.find("message");
    if (message == value.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return {StreamLine::Kind::fragment, content->get<std::string>(), reply_stats(value)};
}

StreamLine read_stream_line(std::string_view line) {
    // The shape is built once, on the first call, and reused for every line after that.
    static const KeptShape shape = stream_line_shape();
    const auto parsed = parse_kept_json(line, kEngineJsonLimits, shape);
    if (!parsed.ok()) return {};
    return read_stream_value(parsed.value);
}

}  // namespace zumli
