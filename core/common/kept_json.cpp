/*
 * Parses JSON text through the library's event interface and builds only the parts a KeptShape
 * names. KeptBuilder keeps a stack of frames, one for each open container being built, and a count
 * of nesting levels inside a value being skipped. Each value event asks place() where it goes; a
 * null answer drops it. parse_kept_json first checks the size and depth limits, then parses, and
 * any failure leaves a discarded value.
 */
#include "core/common/kept_json.h"

namespace zumli {
namespace {

// Builds the kept parts from the parser's events. Inside a skipped value only its nesting is counted.
class KeptBuilder {
  public:
    using string_t = ordered_json::string_t;
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using binary_t = ordered_json::binary_t;

    explicit KeptBuilder(const KeptShape& shape, ordered_json& root) : root_shape_(shape), root_(root) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(number_integer_t value) { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) { return scalar(value); }
    bool string(string_t& value) { return scalar(std::move(value)); }
    bool binary(binary_t& value) { return scalar(ordered_json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(ordered_json::object()); }
    bool start_array(std::size_t) { return open(ordered_json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // A key only matters for the next value of the innermost object being built; keys inside a
    // skipped value are ignored.
    bool key(string_t& name) {
        if (skipped_depth_ == 0) frames_.back().key = std::move(name);
        return true;
    }

    // Returning false makes sax_parse stop and report failure, which parse_kept_json turns into a
    // discarded value.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    // One container being built. `value` points into the result tree and stays valid because its
    // parent gains no member until this container's end event pops the frame. `elements` counts
    // every array element seen, kept or not, so the next index is known.
    struct Frame {
        ordered_json* value;
        const KeptShape* shape;  // nullptr: kept whole
        string_t key;
        std::size_t elements = 0;
    };

    // Where the next value goes, or nullptr when it is skipped; `shape` receives its shape.
    ordered_json* place(const KeptShape*& shape) {
        if (frames_.empty()) {
            // The root is always built; only its `whole` flag matters, and its name is never
            // compared.
            shape = root_shape_.whole ? nullptr : &root_shape_;
            return &root_;
        }
        Frame& parent = frames_.back();
        if (parent.value->is_array()) {
            const std::size_t index = parent.elements++;
            if (parent.shape == nullptr) {
                shape = nullptr;
                return &parent.value->emplace_back();
            }
            // With a shape, only element 0 is kept: in [{…},{…}] the second object gets nullptr
            // and is skipped, and every element is skipped when the shape has no members.
            if (index != 0 || parent.shape->members.empty()) return nullptr;
            const KeptShape& element = parent.shape->members.front();
            shape = element.whole ? nullptr : &element;
            return &parent.value->emplace_back();
        }
        if (parent.shape == nullptr) {
            shape = nullptr;
            // operator[] on a key already present writes into the existing member, so when a key
            // repeats, the last value wins.
            return &(*parent.value)[parent.key];
        }
        for (const KeptShape& member : parent.shape->members) {
            if (member.name == parent.key) {
                shape = member.whole ? nullptr : &member;
                return &(*parent.value)[parent.key];
            }
        }
        return nullptr;
    }

    template <typename Value>
    bool scalar(Value&& value) {
        if (skipped_depth_ > 0) return true;
        const KeptShape* shape = nullptr;
        if (ordered_json* target = place(shape)) *target = ordered_json(std::forward<Value>(value));
        return true;
    }

    bool open(ordered_json&& empty) {
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return true;
        }
        const KeptShape* shape = nullptr;
        ordered_json* target = place(shape);
        if (target == nullptr) {
            // A skipped container starts the count at 1; nested opens and closes move it, and the
            // container's own end brings it back to 0.
            skipped_depth_ = 1;
            return true;
        }
        *target = std::move(empty);
        frames_.push_back({target, shape, {}, 0});
        return true;
    }

    bool close() {
        if (skipped_depth_ > 0) {
            --skipped_depth_;
            return true;
        }
        frames_.pop_back();
        return true;
    }

    const KeptShape& root_shape_;
    ordered_json& root_;
    std::vector<Frame> frames_;
    std::size_t skipped_depth_ = 0;
};

}  // namespace

BoundedJson<ordered_json> parse_kept_json(std::string_view text, const JsonLimits& limits,
                                          const KeptShape& shape) {
    BoundedJson<ordered_json> result;
    if (!json_within_limits(text, limits)) {
        result.status = JsonStatus::over_limit;
        result.value = ordered_json(ordered_json::value_t::discarded);
        return result;
    }
    KeptBuilder builder(shape, result.value);
    if (!ordered_json::sax_parse(text.begin(), text.end(), &builder)) {
        result.value = ordered_json(ordered_json::value_t::discarded);
        return result;
    }
    result.status = JsonStatus::ok;
    return result;
}

}  // namespace zumli
