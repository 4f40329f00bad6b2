// Argument decoding for the command table: each command lists its keys and their kinds, in order; the first
// key that fails to decode ends the call before the body runs.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/command/channel.h"
#include "core/common/cancel_token.h"
#include "core/common/json.h"
#include "core/common/json_text.h"

namespace zumli {

enum class ArgKind {
    string,            // a JSON string
    any_json,          // any JSON value, passed on unchanged (required)
    optional_u32,      // missing or null: absent; else a whole number in [0, 2^32)
    optional_u64,      // missing or null: absent; else a whole number in [0, 2^64)
    channel,           // the channel object the page created
    decoded,           // a value the command's own decoder turns into its type (required)
    optional_channel,  // missing or null: a channel that sends nowhere (`connected()` false); else a channel
    optional_string,   // missing or null: absent; else a JSON string
};

// A command's own decoding of one value: fills `out` or returns the reason (French, without the command and
// key).
using ArgDecoder = std::function<std::optional<std::string>(const json& value, std::any& out)>;

struct ArgSpec {
    ArgSpec(std::string name, ArgKind value_kind) : key(std::move(name)), kind(value_kind) {}
    ArgSpec(std::string name, ArgDecoder own_decoder)
        : key(std::move(name)), kind(ArgKind::decoded), decoder(std::move(own_decoder)) {}

    std::string key;
    ArgKind kind;
    ArgDecoder decoder;  // for ArgKind::decoded only
};

using ArgValue = std::variant<std::string, json, std::optional<std::uint64_t>, Channel, std::any>;

// The decoded arguments of one call, by key.
class Args {
  public:
    const std::string& string(const std::string& key) const;
    const json& any(const std::string& key) const;
    std::optional<std::uint64_t> optional_number(const std::string& key) const;
    std::optional<std::string> optional_string(const std::string& key) const;
    const Channel& channel(const std::string& key) const;
    // The value an ArgKind::decoded key was decoded to; `T` is the type its decoder stores.
    template <typename T>
    const T& decoded(const std::string& key) const {
        return std::any_cast<const T&>(std::get<std::any>(values_.at(key)));
    }

    void set(const std::string& key, ArgValue value) { values_[key] = std::move(value); }

    // The call's cancel request: the page (or a terminal's Ctrl+C) may cancel a running async command.
    const CancelToken& cancel() const { return cancel_; }
    void set_cancel(CancelToken token) { cancel_ = std::move(token); }

  private:
    std::map<std::string, ArgValue> values_;
    CancelToken cancel_;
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
