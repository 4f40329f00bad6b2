// Randomized check of every reader of outside JSON: the page's calls (the page protocol's reading, then the
// decoding of every argument kind) and the engine's streams and answers (the engine stream reader over chat
// and pull framings, cut at random places; error bodies; whole answers).
// Inputs: random and mutated JSON, engine-shaped lines, page calls, and nesting from a few levels to 200,000.
// The readers' results are checked against an independent reading of the input (decoder_properties.h).
// usage: zumli-json-fuzz [CASES [SEED [SECONDS [MIN_CASES]]]]  (default 1,000,000 cases, a random seed, no
// time limit, no minimum). Prints the figures; exits 1 when a value deeper than the limit got through, a
// property failed, the time limit stopped it before MIN_CASES cases, or fewer than one case in 40 was read
// as a page call or fewer than one in 12 as an engine answer (a reader that refuses everything checks
// nothing); a crash ends it anyway.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/command/arguments.h"
#include "core/command/page_protocol.h"
#include "core/common/bounded_json.h"
#include "core/engine/chat_message.h"
#include "core/engine/engine_errors.h"
#include "core/engine/engine_stream.h"
#include "tests/fuzz/decoder_properties.h"

namespace {

using zumli::json;

// At least one case in this many must be read as a page call, and one in so many as an engine answer: about
// half of what the generator gives (one in 19 and one in 6 for the fixed seed).
constexpr std::uint64_t kPageCallPeriod = 40;
constexpr std::uint64_t kAnswerPeriod = 12;

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::string next() {
        switch (pick(6)) {
            case 0:
                return mutate(random_value(0).dump(-1, ' ', false, json::error_handler_t::replace));
            case 1:
                return mutate(engine_line());
            case 2:
                return mutate(page_call());
            case 3:
                return nested();
            case 4:
                return mutate(nested());
            default:
                return random_bytes();
        }
    }

  private:
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng_);
    }

    std::string random_text() {
        static const char* const pieces[] = {"a",    "é",  "\\", "\"",      "[",       "{",
                                             "]",    "}",  "\n", "\\u00e9", "\\ud83d", "\xff",
                                             "\xc3", "\0", "💡",  "<html>",  " ",       "null"};
        std::string text;
        for (std::size_t n = pick(12); n > 0; --n) text += pieces[pick(std::size(pieces))];
        return text;
    }

    json random_value(int depth) {
        switch (depth > 5 ? pick(4) : pick(7)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 0;
            case 2:
                return static_cast<std::int64_t>(rng_()) >> pick(64);
            case 3:
                return random_text();
            case 4: {
                json list = json::array();
                for (std::size_t n = pick(5); n > 0; --n) list.push_back(random_value(depth + 1));
                return list;
            }
            default: {
                static const char* const keys[] = {"role",           "content",    "images", "message",
                                                   "error",          "status",     "model",  "messages",
                                                   "__zumliChannel", "tool_calls", "x"};
                json object = json::object();
                for (std::size_t n = pick(5); n > 0; --n)
                    object[keys[pick(std::size(keys))]] = random_value(depth + 1);
                return object;
            }
        }
    }

    std::string engine_line() {
        switch (pick(4)) {
            case 0:
                return json{{"message", {{"role", "assistant"}, {"content", random_text()}}}, {"done", false}}
                    .dump(-1, ' ', false, json::error_handler_t::replace);
            case 1:
                return json{{"error", random_value(4)}}.dump(-1, ' ', false, json::error_handler_t::replace);
            case 2:
                return json{{"status", "pulling"}, {"completed", rng_() % 1000}, {"total", 1000}}.dump(
                    -1, ' ', false, json::error_handler_t::replace);
            default:
                return json{
                    {"message",
                     {{"tool_calls",
                       json::array(
                           {{{"function", {{"name", random_text()}, {"arguments", random_value(3)}}}}})}}}}
                    .dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }

    std::string page_call() {
        json messages = json::array();
        for (std::size_t n = pick(4); n > 0; --n) {
            json message = {{"role", pick(2) == 0 ? "user" : "assistant"}, {"content", random_text()}};
            if (pick(3) == 0) message["images"] = json::array({random_text()});
            if (pick(4) == 0) message["content"] = random_value(3);
            messages.push_back(std::move(message));
        }
        return json{{"cmd", "chat"},
                    {"args",
                     {{"model", random_text()},
                      {"messages", std::move(messages)},
                      {"onToken", {{"__zumliChannel", pick(3)}}},
                      {"num_ctx", random_value(5)}}},
                    {"call", pick(1000) + 1}}
            .dump(-1, ' ', false, json::error_handler_t::replace);
    }

    // Brackets and braces from a few levels to far past the limit, closed or not, with text between. Depths
    // that once overflowed the stack come one time in fifty: they cost far more than the others.
    std::string nested() {
        static const std::size_t depths[] = {3, 100, 511, 512, 513, 600, 5000};
        static const std::size_t huge[] = {70'000, 200'000};
        const std::size_t depth =
            (pick(50) == 0 ? huge[pick(std::size(huge))] : depths[pick(std::size(depths))]) + pick(3);
        std::string text;
        text.reserve(depth * 6);
        for (std::size_t i = 0; i < depth; ++i) text += pick(4) == 0 ? "{\"k\":" : "[";
        if (pick(2) == 0) text += random_value(3).dump(-1, ' ', false, json::error_handler_t::replace);
        if (pick(4) != 0) {
            for (std::size_t i = 0; i < depth; ++i) text += pick(2) == 0 ? "}" : "]";
        }
        return text;
    }

    std::string random_bytes() {
        std::string text(pick(200), '\0');
        for (char& c : text) c = static_cast<char>(rng_());
        return text;
    }

    std::string mutate(std::string text) {
        for (std::size_t n = pick(4); n > 0 && !text.empty(); --n) {
            const std::size_t at = pick(text.size());
            switch (pick(4)) {
                case 0:
                    text[at] = static_cast<char>(rng_());
                    break;
                case 1:
                    text.erase(at, 1 + pick(8));
                    break;
                case 2:
                    text.insert(at, random_text());
                    break;
                default:
                    text.resize(at);
                    break;
            }
        }
        return text;
    }

    std::mt19937_64 rng_;
};

// Depth of a parsed value, without recursion.
template <typename Json>
std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        const auto [item, depth] = stack.back();
        stack.pop_back();
        if (!item->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *item) stack.emplace_back(&child, depth + 1);
    }
    return deepest;
}

struct AnyChannel final : zumli::ChannelFactory {
    std::optional<zumli::Channel> make(const std::string&, const json& value) override {
        if (!value.is_object() || !value.contains("__zumliChannel")) return std::nullopt;
        return zumli::Channel();
    }
};

struct Tally {
    std::uint64_t cases = 0, parsed = 0, answers = 0, over_limit = 0, decoded = 0, fragments = 0;
    std::uint64_t engine_errors = 0;
    std::uint64_t violations = 0;
    std::uint64_t broken = 0;  // cases where a reader's result broke a property
    std::string first_broken;
};

void note(Tally& tally, const std::optional<std::string>& broken, const std::string& input) {
    if (!broken) return;
    if (tally.broken++ == 0)
        tally.first_broken = *broken + ", input: " +
                             json(input).dump(-1, ' ', true, json::error_handler_t::replace).substr(0, 300);
}

void run_case(const std::string& input, Tally& tally) {
    ++tally.cases;
    // The page's call as the bridge reads it, then every argument kind on every member of its arguments.
    const auto message = zumli::read_page_message(input);
    if (const auto* refusal = std::get_if<zumli::PageRefusal>(&message);
        refusal != nullptr && refusal->text == zumli::kJsonOverLimitText)
        ++tally.over_limit;
    if (const auto* call = std::get_if<zumli::PageInvoke>(&message)) {
        ++tally.parsed;
        if (depth_of(call->args) > zumli::kJsonMaxDepth) ++tally.violations;
        const json& args = call->args;
        note(tally, zumli::fuzz::check_page_args(args), input);
        AnyChannel channels;
        std::vector<const json*> members;
        if (args.is_object()) {
            for (const auto& member : args) members.push_back(&member);
        } else {
            members.push_back(&args);
        }
        for (const auto kind :
             {zumli::ArgKind::string, zumli::ArgKind::any_json, zumli::ArgKind::optional_u32,
              zumli::ArgKind::optional_u64, zumli::ArgKind::channel}) {
            for (const json* value : members) {
                zumli::ArgValue out;
                if (!zumli::decode_argument(zumli::ArgSpec("k", kind), value, channels, out)) ++tally.decoded;
            }
        }
        // The chat's messages, decoded by the engine's own decoder.
        std::vector<zumli::ChatMessage> messages;
        if (args.is_object() && args.contains("messages") &&
            !zumli::decode_chat_messages(args["messages"], messages))
            ++tally.decoded;
        static_cast<void>(args.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // The engine's side: the input as a stream, cut in pieces at places drawn from its own bytes, through
    // the engine stream reader as chat reads it (last line kept) and as a download reads it (dropped).
    for (const bool keep_last_line : {true, false}) {
        zumli::EngineStreamReader reader(std::make_unique<zumli::NdjsonFraming>(keep_last_line),
                                         [&](zumli::ordered_json& value, std::string_view) {
                                             if (depth_of(value) > zumli::kJsonMaxDepth) ++tally.violations;
                                             const auto line = zumli::read_stream_value(value);
                                             if (line.kind == zumli::StreamLine::Kind::fragment)
                                                 ++tally.fragments;
                                             return true;
                                         });
        std::string_view rest = input;
        bool going = true;
        while (going && !rest.empty()) {
            const std::size_t piece = 1 + static_cast<unsigned char>(rest.front()) % 97;
            going = reader.feed(rest.substr(0, piece));
            rest.remove_prefix(std::min(piece, rest.size()));
        }
        if (going) reader.finish();
    }
    // One line read on its own: what it says is what an independent reading finds in it.
    note(tally, zumli::fuzz::check_stream_line(input, zumli::read_stream_line(input)), input);
    note(tally, zumli::fuzz::check_pull_line(input, zumli::read_pull_line(input)), input);
    const auto detail = zumli::engine_error_detail(input);
    if (detail.engine_words) ++tally.engine_errors;
    note(tally, zumli::fuzz::check_error_body(input, detail, zumli::engine_error_message(500, detail)),
         input);
    const auto answer = zumli::parse_ordered_json_bounded(input, zumli::kEngineJsonLimits);
    if (answer.ok()) {
        ++tally.answers;
        if (answer.value.is_object() && answer.value.contains("message")) {
            const zumli::ordered_json copy = answer.value["message"];
            static_cast<void>(copy.dump(-1, ' ', false, zumli::ordered_json::error_handler_t::replace));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t cases = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t seed =
        argc > 2 ? std::strtoull(argv[2], nullptr, 10) : static_cast<std::uint64_t>(std::random_device{}());
    const double seconds_limit = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
    const std::uint64_t minimum = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    Generator generator(seed);
    Tally tally;
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (std::uint64_t i = 0; i < cases; ++i) {
        if (seconds_limit > 0 && i % 256 == 0 && elapsed() > seconds_limit) break;
        const std::string input = generator.next();
        bytes += input.size();
        run_case(input, tally);
    }
    const double seconds = elapsed();
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::printf(
        "cases %llu (%.1f MB), page calls read %llu, engine answers read %llu, over the limits %llu, "
        "arguments decoded %llu, fragments %llu, engine errors %llu\n",
        static_cast<unsigned long long>(tally.cases), static_cast<double>(bytes) / 1e6,
        static_cast<unsigned long long>(tally.parsed), static_cast<unsigned long long>(tally.answers),
        static_cast<unsigned long long>(tally.over_limit), static_cast<unsigned long long>(tally.decoded),
        static_cast<unsigned long long>(tally.fragments),
        static_cast<unsigned long long>(tally.engine_errors));
    std::printf("values deeper than the limit %llu\n", static_cast<unsigned long long>(tally.violations));
    std::printf("results that broke a property %llu\n", static_cast<unsigned long long>(tally.broken));
    if (tally.broken > 0) std::printf("first: %s\n", tally.first_broken.c_str());
    bool enough = tally.cases >= minimum;
    if (!enough) {
        std::printf("only %llu cases ran before the time limit, fewer than the %llu required\n",
                    static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(minimum));
    }
    struct Floor {
        const char* name;
        std::uint64_t count;
        std::uint64_t period;
    };
    for (const Floor& floor : {Floor{"read as a page call", tally.parsed, kPageCallPeriod},
                               Floor{"read as an engine answer", tally.answers, kAnswerPeriod}}) {
        if (floor.count >= tally.cases / floor.period) continue;
        std::printf("only %llu cases %s, fewer than one in %llu\n",
                    static_cast<unsigned long long>(floor.count), floor.name,
                    static_cast<unsigned long long>(floor.period));
        enough = false;
    }
    std::printf("time %.1f s (%.1f us per case)\n", seconds,
                seconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(1, tally.cases)));
    std::printf("FIGURE json fuzz, cases run | %llu | cases | -\n",
                static_cast<unsigned long long>(tally.cases));
    std::printf("FIGURE json fuzz, values deeper than the limit | %llu | values | = 0\n",
                static_cast<unsigned long long>(tally.violations));
    return tally.violations == 0 && tally.broken == 0 && enough ? 0 : 1;
}
