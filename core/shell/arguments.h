// Argument decoding for the command table: each command lists its keys and their kinds, in order; the first
// key that fails to decode ends the call before the body runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/json.h"
#include "core/shell/channel.h"

namespace zumli {

// One chat message as `chat` forwards it: other keys of the page's message are dropped.
struct Msg {
    std::string role;
    std::string content;
    std::optional<std::vector<std::string>> images;  // absent when missing or null
};

enum class ArgKind {
    string,         // a JSON string
    messages,       // an array of objects that decode as Msg
    any_json,       // any JSON value, passed on unchanged (required)
    optional_u32,   // missing or null: absent; else a whole number in [0, 2^32)
    optional_u64,   // missing or null: absent; else a whole number in [0, 2^64)
    channel,        // the channel object the page created
};

struct ArgSpec {
    std::string key;
    ArgKind kind;
};

using ArgValue = std::variant<std::string, std::vector<Msg>, json, std::optional<std::uint64_t>, Channel>;

// The decoded arguments of one call, by key.
class Args {
public:
    const std::string& string(const std::string& key) const;
    const std::vector<Msg>& messages(const std::string& key) const;
    const json& any(const std::string& key) const;
    std::optional<std::uint64_t> optional_number(const std::string& key) const;
    const Channel& channel(const std::string& key) const;

    void set(const std::string& key, ArgValue value) { values_[key] = std::move(value); }

private:
    std::map<std::string, ArgValue> values_;
};

// Turns a page's channel value into a sender. Returns nothing when the value is not a channel.
class ChannelFactory {
public:
    virtual ~ChannelFactory() = default;
    virtual std::optional<Channel> make(const std::string& key, const json& value) = 0;
};

// Decodes one value; on failure returns the reason (French, without the command and key).
std::optional<std::string> decode_argument(const ArgSpec& spec, const json* value, ChannelFactory& channels,
                                           ArgValue& out);

}  // namespace zumli
