/*
 * Turns the engine's pull answers into outcomes for the page. read_pull_line sorts one raw line
 * into skip, error or progress. pull_model_from streams a pull request with `stream` set and
 * relays each framed value to `progress`, then maps how the stream ended to a failure or success.
 */
#include "core/engine/model_pull.h"

#include <optional>

#include "core/common/bounded_json.h"
#include "core/engine/engine_stream.h"

namespace zumli {

PullLine read_pull_line(std::string_view line) {
    PullLine read;
    auto parsed = parse_json_bounded(line, kEngineJsonLimits);
    // A line that fails the bounded parse keeps the default kind, skip, with an empty value and
    // error.
    if (!parsed.ok()) return read;
    if (parsed.value.is_object()) {
        const auto error = parsed.value.find("error");
        if (error != parsed.value.end() && error->is_string()) {
            read.kind = PullLine::Kind::error;
            read.error = error->get<std::string>();
            return read;
        }
    }
    // Any parsed value without a string `error` is progress, including non-objects and objects
    // whose `error` is not a string.
    read.kind = PullLine::Kind::progress;
    read.value = std::move(parsed.value);
    return read;
}

Outcome pull_model_from(const std::string& base_url, const std::string& model, const MessageSink& progress,
                        const StallLimits& limits, const CancelToken& cancel) {
    // Members sorted: model, then stream.
    const HttpRequest request = engine_stream_request(
        base_url + "/api/pull", json{{"model", model}, {"stream", true}}.dump(), limits, cancel);
    // A last line without its line feed is incomplete and is not forwarded.
    EngineStreamReader reader(
        std::make_unique<NdjsonFraming>(false), [&](ordered_json& value, std::string_view) {
            progress(ordered_json(json(std::move(value))));  // members sorted, as always relayed
            return true;
        });
    EngineStreamEnd end = read_engine_stream(request, reader);
    // A refusal gets the pull prefix before the engine's text; every other failure is worded by
    // engine_stream_failure.
    if (end.kind == EngineStreamEnd::Kind::refused)
        return Outcome::failure(std::string(kPullRefusedPrefix) + end.text);
    if (auto failure = engine_stream_failure(end)) return std::move(*failure);
    return Outcome::success();
}

}  // namespace zumli
