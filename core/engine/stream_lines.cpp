#include "core/engine/stream_lines.h"

#include "core/common/bounded_json.h"

namespace zumli {

StreamLine read_stream_line(std::string_view line) {
    const auto parsed = parse_json_bounded(line, kEngineJsonLimits);
    const json& value = parsed.value;
    if (!parsed.ok() || !value.is_object()) return {};
    if (const auto error = value.find("error"); error != value.end() && error->is_string()) {
        return {StreamLine::Kind::error, error->get<std::string>()};
    }
    const auto message = value.find("message");
    if (message == value.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return {StreamLine::Kind::fragment, content->get<std::string>()};
}

}  // namespace zumli
