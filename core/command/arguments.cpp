/*
 * Decodes each JSON value a page sends into the ArgValue alternative its ArgSpec kind calls for,
 * and reads the values back out of Args by key. decode_argument settles the optional kinds first,
 * where missing or null means an empty value, then demands a value for every other kind.
 * decode_number holds the range checks shared by both number kinds.
 */
#include "core/command/arguments.h"

#include <limits>
#include <stdexcept>

#include "core/common/json_text.h"

namespace zumli {
namespace {

std::optional<std::string> decode_number(const json& value, std::uint64_t max,
                                         std::optional<std::uint64_t>& out) {
    // A non-negative number may be held as a signed integer when the value was built in code, not parsed.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        const auto number = value.get<std::uint64_t>();
        if (number > max) return "nombre hors limites (" + std::to_string(number) + ")";
        out = number;
        return std::nullopt;
    }
    // Only negative integers get here, so -3 is reported as "… reçu : -3". Floats, strings and
    // other types fall to expected_text.
    if (value.is_number_integer()) {
        return "attendu : nombre entier positif ou nul, reçu : " + std::to_string(value.get<std::int64_t>());
    }
    return expected_text("nombre entier positif ou nul", value);
}

}  // namespace

std::optional<std::string> decode_argument(const ArgSpec& spec, const json* value, ChannelFactory& channels,
                                           ArgValue& out) {
    const bool missing = value == nullptr;
    switch (spec.kind) {
        case ArgKind::optional_u32:
        case ArgKind::optional_u64: {
            std::optional<std::uint64_t> number;
            // Missing and null both leave `number` empty, so the key is still stored, as an empty
            // optional.
            if (!missing && !value->is_null()) {
                const std::uint64_t max = spec.kind == ArgKind::optional_u32
                                              ? std::numeric_limits<std::uint32_t>::max()
                                              : std::numeric_limits<std::uint64_t>::max();
                if (auto reason = decode_number(*value, max, number)) return reason;
            }
            out = number;
            return std::nullopt;
        }
        // A missing value is stored as JSON null rather than a string, and Args::optional_string
        // turns that null into nothing.
        case ArgKind::optional_string:
            if (missing || value->is_null()) {
                out = json();
                return std::nullopt;
            }
            if (!value->is_string()) return expected_text("chaîne", *value);
            out = *value;
            return std::nullopt;
        // A present, non-null optional channel breaks out here and is decoded like a required
        // channel in the second switch.
        case ArgKind::optional_channel:
            if (missing || value->is_null()) {
                out = Channel();
                return std::nullopt;
            }
            break;
        default:
            break;
    }
    // Every kind that gets here needs a value. Optional kinds reach this point only with a
    // non-null value.
    if (missing) return "clé obligatoire absente";
    switch (spec.kind) {
        case ArgKind::string:
            if (!value->is_string()) return expected_text("chaîne", *value);
            out = value->get<std::string>();
            return std::nullopt;
        case ArgKind::any_json:
            out = *value;
            return std::nullopt;
        case ArgKind::channel:
        case ArgKind::optional_channel: {
            // The factory decides what counts as a channel. A refused value is reported by its
            // JSON type name.
            auto channel = channels.make(spec.key, *value);
            if (!channel) return "attendu : canal, reçu : " + json_type_name(*value);
            out = std::move(*channel);
            return std::nullopt;
        }
        case ArgKind::decoded: {
            // A decoded key built without a decoder fails at call time rather than when the table
            // is built.
            if (!spec.decoder) return "type d'argument inconnu";
            std::any decoded;
            if (auto reason = spec.decoder(*value, decoded)) return reason;
            out = std::move(decoded);
            return std::nullopt;
        }
        default:
            return "type d'argument inconnu";
    }
}

// Each accessor throws std::out_of_range for a key the call did not decode, and
// std::bad_variant_access when the key's kind stored another alternative.
const std::string& Args::string(const std::string& key) const {
    return std::get<std::string>(values_.at(key));
}
const json& Args::any(const std::string& key) const {
    return std::get<json>(values_.at(key));
}
std::optional<std::uint64_t> Args::optional_number(const std::string& key) const {
    return std::get<std::optional<std::uint64_t>>(values_.at(key));
}
// Reads the json alternative, so it serves optional_string keys whose missing or null values were
// stored as JSON null.
std::optional<std::string> Args::optional_string(const std::string& key) const {
    const json& value = std::get<json>(values_.at(key));
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}
const Channel& Args::channel(const std::string& key) const {
    return std::get<Channel>(values_.at(key));
}

}  // namespace zumli
