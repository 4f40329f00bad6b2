/*
 * Turns a parsed scenario and one recorded request into a planned HTTP response. plan rejects a
 * non-object scenario, then plan_unchecked maps method and path to an endpoint name and picks a
 * scripted entry from that endpoint's list. It then applies the API key and installed-model checks
 * and generates a body: whole text, or stream lines (NDJSON for engine endpoints, server-sent
 * events for OpenAI-compatible ones). ScenarioState keeps, across calls, which entries each
 * endpoint has used, and pulled_ names that installed() merges with the scenario's list. The
 * finished output becomes the pieces to send, optionally re-cut by scripted byte sizes.
 */
#include "tests/fake_engine/scenario.h"

#include <algorithm>
#include <stdexcept>

#include "tests/fake_engine/model_answers.h"

namespace zumli::test {
namespace {

constexpr const char* kCreatedAt = "2025-01-01T00:00:00.000000000Z";
constexpr const char* kNdjson = "application/x-ndjson";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kEventStream = "text/event-stream";

std::string compact(const json& value) {
    // Indent -1 gives single-line JSON. The replace handler substitutes invalid UTF-8 in strings
    // instead of throwing, so a broken request text can still be echoed back.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Splits UTF-8 text into pieces of `count` code points (a broken byte counts as one).
std::vector<std::string> split_characters(const std::string& text, std::size_t count) {
    std::vector<std::string> pieces;
    std::string current;
    std::size_t in_current = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only the lead byte sets the length; a stray continuation byte (0x80 to 0xBF) falls to
        // length 1 and counts as one code point.
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // Clamping keeps a sequence cut off at the end of the text from reading past it.
        length = std::min(length, text.size() - i);
        current.append(text, i, length);
        i += length;
        // With count 4, "Écho : x" (É is two bytes) gives "Écho" (5 bytes) and then " : x".
        if (++in_current == count) {
            pieces.push_back(std::move(current));
            current.clear();
            in_current = 0;
        }
    }
    // A last partial piece is kept, and an empty text gives no pieces at all.
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::string hex_digest(const std::string& seed, std::size_t length) {
    // Deterministic hexadecimal text derived from the name; it only has to look like a digest.
    std::string out;
    std::size_t hash = std::hash<std::string>{}(seed);
    while (out.size() < length) {
        hash = hash * 6364136223846793005ULL + 1442695040888963407ULL;
        // Each step turns its top four bits into one digit, so the output has exactly length
        // characters, the same for the same seed within one build.
        out.push_back("0123456789abcdef"[(hash >> 60) & 0xF]);
    }
    return out;
}

// Closes an engine chat stream, and is also the whole non-streamed answer. done is true with
// reason stop and small fixed counters and durations.
json done_line(const std::string& model, json message) {
    return {{"model", model},        {"created_at", kCreatedAt}, {"message", std::move(message)},
            {"done", true},          {"done_reason", "stop"},    {"total_duration", 1000000},
            {"load_duration", 1000}, {"prompt_eval_count", 1},   {"prompt_eval_duration", 1000},
            {"eval_count", 1},       {"eval_duration", 1000}};
}

json assistant(const std::string& content) {
    return {{"role", "assistant"}, {"content", content}};
}

// Scans from the end, so the latest user message with string content wins. A missing or non-array
// messages list, or no such message, gives empty text.
std::string last_user_content(const json& request) {
    const auto messages = request.find("messages");
    if (messages == request.end() || !messages->is_array()) return {};
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
        if (it->is_object() && it->value("role", "") == "user" && it->contains("content") &&
            (*it)["content"].is_string()) {
            return (*it)["content"].get<std::string>();
        }
    }
    return {};
}

// A generated answer before it becomes pieces. Streamed answers fill lines and others fill whole;
// stream later picks between them and sets the default of chunked.
struct Body {
    std::vector<std::string> lines;  // stream bodies: each line with its line feed
    std::string whole;               // whole bodies
    bool stream = false;
    std::string content_type;
};

// The generated chat answer for `reply`, `echo` and `tool_calls`.
Body chat_body(const json& response, const json& request, const std::string& model) {
    std::string text;
    // reply wins. Otherwise the last user message is echoed, unless the response scripts only
    // tool_calls; then the text stays empty. {tool_calls: [...]} alone gives empty text, while
    // adding echo: true gives the echo plus the calls.
    if (response.contains("reply")) {
        text = response.at("reply").get<std::string>();
    } else if (response.value("echo", false) || !response.contains("tool_calls")) {
        text = "Écho : " + last_user_content(request);
    }
    const json tool_calls = response.value("tool_calls", json());
    Body body;
    // The engine streams unless the request sets stream to false, so a missing stream counts as
    // true.
    body.stream = request.value("stream", true) != false;
    if (!body.stream) {
        json message = assistant(text);
        if (!tool_calls.is_null()) message["tool_calls"] = tool_calls;
        body.whole = compact(done_line(model, message));
        body.content_type = kJson;
        return body;
    }
    body.content_type = kNdjson;
    // The text goes out in fragments of fragment_chars code points (default 4, at least 1), one
    // NDJSON line each. An empty text gives no fragment lines, so only a tool call line, if any,
    // and the done line remain.
    const auto size = response.value("fragment_chars", std::size_t{4});
    for (const auto& fragment : split_characters(text, std::max<std::size_t>(size, 1))) {
        body.lines.push_back(compact({{"model", model},
                                      {"created_at", kCreatedAt},
                                      {"message", assistant(fragment)},
                                      {"done", false}}) +
                             "\n");
    }
    if (!tool_calls.is_null()) {
        json message = assistant("");
        message["tool_calls"] = tool_calls;
        body.lines.push_back(
            compact({{"model", model}, {"created_at", kCreatedAt}, {"message", message}, {"done", false}}) +
            "\n");
    }
    // The closing line repeats the done metadata with empty content, after any tool call line.
    body.lines.push_back(compact(done_line(model, assistant(""))) + "\n");
    return body;
}

// One server-sent event: a data line followed by a blank line.
std::string event(const json& value) {
    return "data: " + compact(value) + "\n\n";
}

// finish defaults to JSON null, which every chunk carries except the one that ends the choice.
json completion_chunk(const std::string& model, json delta, json finish = nullptr) {
    return {
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion.chunk"},
        {"created", 0},
        {"model", model},
        {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", finish}}})}};
}

// The generated answer of an OpenAI-compatible server: server-sent events of text deltas, tool calls whose
// name comes first and whose arguments follow in pieces across events, then the usage when the request asked
// for it, then [DONE]. Without `stream`: one whole completion.
Body completion_body(const json& response, const json& request, const std::string& model) {
    std::string text;
    if (response.contains("reply")) {
        text = response.at("reply").get<std::string>();
    } else if (response.value("echo", false) || !response.contains("tool_calls")) {
        text = "Écho : " + last_user_content(request);
    }
    // Tool calls default to an empty array, so the loop below runs zero times and the finish
    // reason becomes stop.
    const json tool_calls = response.value("tool_calls", json::array());
    const auto size = std::max<std::size_t>(response.value("fragment_chars", std::size_t{4}), 1);
    const auto pieces = split_characters(text, size);
    // completion_tokens defaults to the number of text pieces. Reply "abcdefgh" with size 4 gives
    // 2 completion tokens and a total of 14.
    const json usage = {{"prompt_tokens", 12},
                        {"completion_tokens", response.value("completion_tokens", pieces.size())},
                        {"total_tokens", 12 + response.value("completion_tokens", pieces.size())}};
    Body body;
    // Unlike the engine, this server streams only when the request sets stream to true; a missing
    // stream gives a whole completion.
    body.stream = request.value("stream", false) == true;
    if (!body.stream) {
        json message = {{"role", "assistant"}, {"content", text}};
        body.whole = compact(
            {{"id", "chatcmpl-fake"},
             {"object", "chat.completion"},
             {"model", model},
             {"choices", json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})},
             {"usage", usage}});
        body.content_type = kJson;
        return body;
    }
    body.content_type = kEventStream;
    // The opening chunk carries only the role, with empty content.
    body.lines.push_back(event(completion_chunk(model, {{"role", "assistant"}, {"content", ""}})));
    for (const auto& piece : pieces)
        body.lines.push_back(event(completion_chunk(model, {{"content", piece}})));
    std::size_t index = 0;
    for (const auto& call : tool_calls) {
        const json function = call.value("function", json::object());
        const json arguments = function.value("arguments", json::object());
        const std::string arguments_text =
            arguments.is_string() ? arguments.get<std::string>() : compact(arguments);
        // A call takes its index and id from its position. Its first event has the name and empty
        // arguments; the arguments text follows in pieces of the same size. Arguments {"a":1}
        // compact to 7 characters, which with size 4 give {"a" and then :1}.
        json first = {{"index", index},
                      {"id", "call_fake_" + std::to_string(index)},
                      {"type", "function"},
                      {"function", {{"name", function.value("name", "")}, {"arguments", ""}}}};
        body.lines.push_back(event(completion_chunk(model, {{"tool_calls", json::array({first})}})));
        for (const auto& part : split_characters(arguments_text, size)) {
            json more = {{"index", index}, {"function", {{"arguments", part}}}};
            body.lines.push_back(event(completion_chunk(model, {{"tool_calls", json::array({more})}})));
        }
        ++index;
    }
    // The finishing chunk has an empty delta, with reason tool_calls when any call was streamed.
    body.lines.push_back(
        event(completion_chunk(model, json::object(), tool_calls.empty() ? "stop" : "tool_calls")));
    // Usage is sent only when the request's stream_options.include_usage is true and the scripted
    // response doesn't set usage to false. Its chunk has an empty choices array and comes before
    // [DONE].
    const bool asked = request.contains("stream_options") && request["stream_options"].is_object() &&
                       request["stream_options"].value("include_usage", false);
    if (asked && response.value("usage", true)) {
        json last = completion_chunk(model, json::object());
        last["choices"] = json::array();
        last["usage"] = usage;
        body.lines.push_back(event(last));
    }
    body.lines.push_back("data: [DONE]\n\n");
    return body;
}

// The OpenAI-style error shape with null param and code, used for the compatible endpoints' 401,
// 404 and failure bodies.
json server_error(const std::string& message, const std::string& type) {
    return {{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}};
}

// The generated progress of a model download: manifest, one layer in `steps` steps, then the closing
// statuses.
Body pull_body(const json& response, const json& request, const std::string& model) {
    const auto total = response.value("total", std::uint64_t{1000000});
    const auto steps = std::max<std::uint64_t>(response.value("steps", std::uint64_t{4}), 1);
    const std::string digest = hex_digest(model, 64);
    std::vector<json> lines;
    lines.push_back({{"status", "pulling manifest"}});
    // There are steps + 1 layer lines, counting the step 0 line.
    for (std::uint64_t step = 0; step <= steps; ++step) {
        json line = {
            {"status", "pulling " + digest.substr(0, 12)}, {"digest", "sha256:" + digest}, {"total", total}};
        // Progress climbs in equal parts, and the last step adds the remainder so it ends exactly
        // at total. Total 10 with 4 steps gives 0, 2, 4, 6 and 10.
        const std::uint64_t completed = total / steps * step + (step == steps ? total % steps : 0);
        // The zero step omits completed, as does every step when total is 0.
        if (completed > 0) line["completed"] = completed;
        lines.push_back(line);
    }
    lines.push_back({{"status", "verifying sha256 digest"}});
    lines.push_back({{"status", "writing manifest"}});
    lines.push_back({{"status", "success"}});
    Body body;
    // A non-streamed pull answers only with the final success status.
    body.stream = request.value("stream", true) != false;
    if (!body.stream) {
        body.whole = compact({{"status", "success"}});
        body.content_type = kJson;
        return body;
    }
    body.content_type = kNdjson;
    for (const auto& line : lines) body.lines.push_back(compact(line) + "\n");
    return body;
}

// Every installed name gets the same fixed size and details, plus a digest derived from its name,
// so a name lists the same digest on every call.
json tags_answer(const std::vector<std::string>& names, const json& scenario) {
    json models = json::array();
    for (const auto& name : names) {
        models.push_back({{"name", name},
                          {"model", name},
                          {"modified_at", kCreatedAt},
                          {"size", 2019393189},
                          {"digest", hex_digest(name, 64)},
                          {"details",
                           {{"parent_model", ""},
                            {"format", "gguf"},
                            {"family", "qwen3"},
                            {"families", {"qwen3"}},
                            {"parameter_size", "4B"},
                            {"quantization_level", "Q4_K_M"}}}});
    }
    // Model entries given as objects in the scenario are listed as they are.
    if (const auto listed = scenario.find("models"); listed != scenario.end() && listed->is_array()) {
        for (const auto& entry : *listed) {
            if (entry.is_object()) models.push_back(entry);
        }
    }
    return {{"models", models}};
}

// Vectors for every text of `input` (a string or an array of strings), in order.
json embed_answer(const json& request, const std::string& model, std::size_t dimensions) {
    json inputs = json::array();
    if (const auto input = request.find("input"); input != request.end()) {
        // A missing input, or one that is neither string nor array, gives no vectors. A non-string
        // element of an array gets the zero vector of an empty text.
        if (input->is_string()) inputs.push_back(*input);
        if (input->is_array()) inputs = *input;
    }
    json embeddings = json::array();
    for (const auto& text : inputs) {
        embeddings.push_back(
            hashed_words_vector(text.is_string() ? text.get<std::string>() : "", dimensions));
    }
    return {{"model", model},
            {"embeddings", std::move(embeddings)},
            {"total_duration", 1000000},
            {"load_duration", 1000},
            {"prompt_eval_count", inputs.size()}};
}

// The same vectors as an OpenAI-compatible server gives them: `data` entries with their `index`, listed
// last first when `reversed` (a server need not keep the order).
json embeddings_answer(const json& request, const std::string& model, std::size_t dimensions, bool reversed) {
    // Reusing the engine answer gives both endpoints identical vectors for the same input; index
    // keeps each vector's input position even after reversing.
    const json vectors = embed_answer(request, model, dimensions)["embeddings"];
    json data = json::array();
    for (std::size_t i = 0; i < vectors.size(); ++i)
        data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", vectors[i]}});
    if (reversed) std::reverse(data.begin(), data.end());
    return {{"object", "list"},
            {"data", std::move(data)},
            {"model", model},
            {"usage", {{"prompt_tokens", vectors.size()}, {"total_tokens", vectors.size()}}}};
}

// A model's description as the engine gives it: its context length (the response's `context_length`, else the
// scenario's, and a `num_ctx` parameter when the response sets one), and its capabilities from the scenario's
// "capabilities" map (model name → list), ["completion"] by default.
json described_model(const std::string& model, const json& scenario, const json& response) {
    json capabilities = json::array({"completion"});
    if (const auto map = scenario.find("capabilities"); map != scenario.end()) {
        // A non-object map, like any throw here, ends in plan's 500 bad-scenario answer.
        if (!map->is_object()) throw std::runtime_error("\"capabilities\" must be an object");
        if (const auto listed = map->find(model); listed != map->end()) capabilities = *listed;
    }
    std::optional<std::uint64_t> num_ctx;
    // num_ctx must be an unsigned integer; otherwise get throws and plan reports a bad scenario.
    if (response.contains("num_ctx")) num_ctx = response["num_ctx"].get<std::uint64_t>();
    const auto length =
        response.value("context_length", scenario.value("context_length", kDefaultContextLength));
    json answer = show_answer(model, length, num_ctx);
    // Capabilities from the scenario replace the ["completion"] list that show_answer puts in.
    answer["capabilities"] = capabilities;
    return answer;
}

// Only these method and path pairs are served. Anything else, such as GET /api/chat, gives the
// empty name and later a 404. HEAD is accepted only on root and tags.
std::string endpoint_of(const RecordedRequest& request) {
    if (request.path == "/" && (request.method == "GET" || request.method == "HEAD")) return "root";
    if (request.path == "/api/tags" && (request.method == "GET" || request.method == "HEAD")) return "tags";
    if (request.path == "/api/chat" && request.method == "POST") return "chat";
    if (request.path == "/api/pull" && request.method == "POST") return "pull";
    if (request.path == "/v1/models" && request.method == "GET") return "openai_models";
    if (request.path == "/v1/chat/completions" && request.method == "POST") return "completions";
    if (request.path == "/v1/embeddings" && request.method == "POST") return "embeddings";
    if (request.path == "/api/show" && request.method == "POST") return "show";
    if (request.path == "/api/embed" && request.method == "POST") return "embed";
    return {};
}

// Cuts by byte sizes in turn, repeating the last size once they run out. sizes must be non-empty,
// which the caller checks. [3, 1] on "abcdef" gives "abc", "d", "e", "f".
std::vector<std::string> cut(const std::string& text, const json& sizes) {
    std::vector<std::string> pieces;
    std::size_t offset = 0;
    std::size_t index = 0;
    while (offset < text.size()) {
        std::size_t size = sizes.at(std::min(index, sizes.size() - 1)).get<std::size_t>();
        // A size of 0 counts as 1 so the loop always advances.
        if (size == 0) size = 1;
        pieces.push_back(text.substr(offset, size));
        offset += size;
        ++index;
    }
    return pieces;
}

}  // namespace

// A colon after the last slash is a tag. "qwen3:4b" stays as it is, while "host:5000/model" and
// "model" gain ":latest".
std::string with_default_tag(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto colon = name.rfind(':');
    if (colon != std::string::npos && (slash == std::string::npos || colon > slash)) return name;
    return name + ":latest";
}

// String entries of the scenario come first, in order, then pulled_ names not already listed.
// Object entries are left to tags_answer, and names are compared exactly.
std::vector<std::string> ScenarioState::installed(const json& scenario) const {
    std::vector<std::string> names;
    if (const auto listed = scenario.find("models"); listed != scenario.end() && listed->is_array()) {
        for (const auto& entry : *listed) {
            if (entry.is_string()) names.push_back(entry.get<std::string>());
        }
    }
    for (const auto& name : pulled_) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

PlannedResponse ScenarioState::plan(const json& scenario, const RecordedRequest& request) {
    try {
        // A string scenario is reported with its own text as the error message.
        if (scenario.is_string()) throw std::runtime_error(scenario.get<std::string>());
        if (!scenario.is_object()) throw std::runtime_error("the scenario is not a JSON object");
        return plan_unchecked(scenario, request);
    } catch (const std::exception& error) {
        PlannedResponse response;
        response.status = 500;
        response.content_type = kJson;
        response.pieces = {compact({{"error", std::string("fake engine: bad scenario: ") + error.what()}})};
        return response;
    }
}

PlannedResponse ScenarioState::plan_unchecked(const json& scenario, const RecordedRequest& request) {
    // models must be an array when present; installed and tags_answer would otherwise ignore it
    // without a word.
    if (scenario.contains("models") && !scenario["models"].is_array()) {
        throw std::runtime_error("\"models\" must be an array");
    }
    PlannedResponse planned;
    const std::string endpoint = endpoint_of(request);
    if (endpoint.empty()) {
        planned.status = 404;
        planned.content_type = kText;
        planned.pieces = {"404 page not found"};
        return planned;
    }

    json body = json::object();
    if (!request.body.empty()) {
        body = json::parse(request.body, nullptr, false);
        // An empty, unparsable or non-object body counts as an empty object, so the model name
        // stays empty.
        if (body.is_discarded() || !body.is_object()) body = json::object();
    }
    std::string model;
    // model wins over name when both are strings.
    if (body.contains("model") && body["model"].is_string()) {
        model = body["model"].get<std::string>();
    } else if (body.contains("name") && body["name"].is_string()) {
        model = body["name"].get<std::string>();
    }

    // The scripted response: the first unused entry that matches the request's model, else the last match.
    json response = json::object();
    bool scripted = false;
    if (const auto list = scenario.find(endpoint); list != scenario.end()) {
        if (!list->is_array()) throw std::runtime_error("\"" + endpoint + "\" must be an array of responses");
        // consumed_ is kept per endpoint across requests, so successive matching requests walk
        // through the list in order.
        auto& used = consumed_[endpoint];
        std::optional<std::size_t> chosen;
        std::optional<std::size_t> last_match;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const json& entry = (*list)[i];
            if (!entry.is_object())
                throw std::runtime_error("a response of \"" + endpoint + "\" is not an object");
            // An entry without model matches every request. One with model matches only that exact
            // name, with no default tag added.
            if (entry.contains("model") && entry["model"] != model) continue;
            last_match = i;
            if (!chosen && used.count(i) == 0) chosen = i;
        }
        // Once every match is used, the last match repeats. Two entries for one model give entry
        // 0, then entry 1, then entry 1 again.
        if (!chosen) chosen = last_match;
        if (chosen) {
            used.insert(*chosen);
            response = (*list)[*chosen];
            scripted = true;
        }
    }

    const bool openai = endpoint == "openai_models" || endpoint == "completions" || endpoint == "embeddings";
    // The key check covers only the compatible endpoints and overrides any scripted entry with a
    // 401. The header must be exactly "Bearer " plus the key, and a non-string api_key throws into
    // a 500.
    if (openai && scenario.contains("api_key") &&
        request.authorization != "Bearer " + scenario["api_key"].get<std::string>()) {
        response = {{"status", 401},
                    {"json", server_error("Incorrect API key provided.", "invalid_request_error")}};
        scripted = true;
    }
    // Only unscripted requests are checked. Compatible endpoints compare the name as sent, while
    // the engine checks below add :latest first, so a completion for "m" is refused when only
    // "m:latest" is installed.
    if (!scripted && scenario.value("require_models", false) &&
        (endpoint == "completions" || endpoint == "embeddings")) {
        const auto names = installed(scenario);
        if (std::find(names.begin(), names.end(), model) == names.end()) {
            response = {{"status", 404},
                        {"json", server_error("The model `" + model + "` does not exist.", "NotFoundError")}};
        }
    }
    // The engine describes only the models it holds.
    if (!scripted && endpoint == "show") {
        const auto names = installed(scenario);
        // Unlike chat and embed, show checks installation even without require_models.
        if (std::find(names.begin(), names.end(), with_default_tag(model)) == names.end()) {
            response = {{"status", 404}, {"error", "model '" + model + "' not found"}};
        }
    }

    if (!scripted && scenario.value("require_models", false) && (endpoint == "chat" || endpoint == "embed")) {
        const auto names = installed(scenario);
        if (std::find(names.begin(), names.end(), with_default_tag(model)) == names.end()) {
            response = {{"status", 404}, {"error", "model '" + model + "' not found"}};
        }
    }

    // With the defaults, an empty response object becomes a 200 with the generated body, no
    // delays, no hang and no drop.
    planned.status = response.value("status", 200);
    planned.delay_ms = response.value("delay_ms", 0L);
    planned.chunk_delay_ms = response.value("chunk_delay_ms", 0L);
    planned.hang = response.value("hang", false);
    if (response.contains("drop_after_bytes")) {
        planned.drop_after_bytes = response["drop_after_bytes"].get<std::size_t>();
    }
    // Only 2xx statuses get a generated answer. Others fall to the error bodies unless body, json
    // or lines is scripted.
    const bool success = planned.status >= 200 && planned.status < 300;

    Body generated;
    // Scripted bodies take precedence in this order: body as plain text, then json, then lines.
    if (response.contains("body")) {
        generated.whole = response["body"].get<std::string>();
        generated.content_type = kText;
    } else if (response.contains("json")) {
        generated.whole = compact(response["json"]);
        generated.content_type = kJson;
    } else if (response.contains("lines")) {
        generated.stream = true;
        // Lines take the stream type of their endpoint family. Each gets a line feed, and
        // last_newline false removes the final one, so the stream ends without it.
        generated.content_type = openai ? kEventStream : kNdjson;
        for (const auto& line : response["lines"]) {
            generated.lines.push_back(line.is_string() ? line.get<std::string>() : compact(line));
            generated.lines.back() += "\n";
        }
        if (!response.value("last_newline", true) && !generated.lines.empty())
            generated.lines.back().pop_back();
    } else if (!success && openai) {
        generated.whole = compact(
            server_error(response.value("error", std::string("fake server failure")), "server_error"));
        generated.content_type = kJson;
    } else if (!success) {
        generated.whole = compact({{"error", response.value("error", std::string("fake engine failure"))}});
        generated.content_type = kJson;
    } else if (endpoint == "root") {
        generated.whole = "Ollama is running";
        generated.content_type = kText;
    } else if (endpoint == "tags") {
        generated.whole = compact(tags_answer(installed(scenario), scenario));
        generated.content_type = kJson;
    } else if (endpoint == "openai_models") {
        // Each entry with its context length as vLLM gives it; a scenario's `openai_context` names another
        // server's member ("context_length", "meta.n_ctx_train") or none ("").
        const std::string member = scenario.value("openai_context", std::string("max_model_len"));
        const auto length = scenario.value("context_length", kDefaultContextLength);
        json data = json::array();
        for (const auto& name : installed(scenario)) {
            json entry = {{"id", name}, {"object", "model"}, {"created", 0}, {"owned_by", "fake"}};
            if (member == "meta.n_ctx_train")
                entry["meta"] = {{"n_vocab", 32000}, {"n_ctx_train", length}};
            else if (!member.empty())
                entry[member] = length;
            data.push_back(std::move(entry));
        }
        generated.whole = compact({{"object", "list"}, {"data", data}});
        generated.content_type = kJson;
    } else if (endpoint == "completions") {
        // The request body supplies stream, messages and options, while the scripted response
        // supplies reply, tool_calls and sizes.
        generated = completion_body(response, body, model);
    } else if (endpoint == "embeddings") {
        generated.whole = compact(
            embeddings_answer(body, model, scenario.value("embed_dimensions", kDefaultEmbedDimensions),
                              response.value("reversed", false)));
        generated.content_type = kJson;
    } else if (endpoint == "show") {
        generated.whole = compact(described_model(with_default_tag(model), scenario, response));
        generated.content_type = kJson;
    } else if (endpoint == "chat") {
        generated = chat_body(response, body, model);
    } else if (endpoint == "embed") {
        generated.whole =
            compact(embed_answer(body, model, scenario.value("embed_dimensions", kDefaultEmbedDimensions)));
        generated.content_type = kJson;
    } else {
        // Pull is the only endpoint left at this point.
        generated = pull_body(response, body, model);
    }

    // error_after applies only to streamed bodies. It keeps the first N lines, then appends an
    // error line in the family's format. With error_after 2, a chat stream of three fragments
    // keeps two fragments and ends with the error instead of the done line.
    if (generated.stream && response.contains("error_after")) {
        const auto keep = response["error_after"].get<std::size_t>();
        if (keep < generated.lines.size()) generated.lines.resize(keep);
        if (openai) {
            generated.lines.push_back(event(
                server_error(response.value("error", std::string("fake server failure")), "server_error")));
        } else {
            generated.lines.push_back(
                compact({{"error", response.value("error", std::string("fake engine failure"))}}) + "\n");
        }
    }

    // A scripted content_type or transfer overrides the generated one. Without transfer, streamed
    // bodies are sent chunked.
    planned.content_type = response.value("content_type", generated.content_type);
    planned.chunked = response.contains("transfer") ? response["transfer"] == "chunked" : generated.stream;
    // chunks re-cuts the whole output, whole text then lines, into the given byte sizes, ignoring
    // line boundaries.
    if (response.contains("chunks")) {
        std::string text = generated.whole;
        for (const auto& line : generated.lines) text += line;
        const json& sizes = response["chunks"];
        if (!sizes.is_array() || sizes.empty())
            throw std::runtime_error("\"chunks\" must be a non-empty array");
        planned.pieces = cut(text, sizes);
    } else if (generated.stream) {
        planned.pieces = std::move(generated.lines);
    } else if (!generated.whole.empty()) {
        planned.pieces = {std::move(generated.whole)};
    }

    // A pull adds its model only when it succeeds with a model name, is neither hung nor dropped,
    // and its output contains the compact success status. A scripted lines body without that
    // status, or an error_after cut before it, adds nothing.
    if (endpoint == "pull" && success && !planned.hang && !planned.drop_after_bytes && !model.empty()) {
        std::string text;
        for (const auto& piece : planned.pieces) text += piece;
        if (text.find("{\"status\":\"success\"}") != std::string::npos)
            planned.adds_model = with_default_tag(model);
    }
    return planned;
}

}  // namespace zumli::test
