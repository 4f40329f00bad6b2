/*
 * Reads an embedding answer in one SAX pass without building the document, keeping only the
 * vectors and where they belong. EmbeddingReader tracks its position with a stack of roles: the
 * root object, the list member (`embeddings` in the engine shape, `data` in the openai shape),
 * each openai entry, and each vector. Everything else is walked through and dropped. Anything out
 * of shape only raises a flag during the pass; answer() then checks the count, places and lengths
 * and returns the vectors in order. read_embedding_answer checks the size limits before it parses.
 */
#include "core/engine/embedding_answer.h"

#include <vector>

namespace zumli {
namespace {

// What the value being read is to the answer.
enum class Role {
    root,    // the answer's object
    list,    // `embeddings` or `data`
    entry,   // one object of `data`
    vector,  // one vector's numbers
    other,   // anything else, read and dropped
};

class EmbeddingReader {
  public:
    using string_t = json::string_t;

    explicit EmbeddingReader(EmbeddingShape shape) : shape_(shape) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t value) { return number(static_cast<double>(value)); }
    // A non-negative `index` sets the place of its openai entry. A negative or fractional index
    // arrives through the other number callbacks and, via scalar(), counts as a mismatch.
    bool number_unsigned(json::number_unsigned_t value) {
        if (at(Role::entry) && key_ == "index") {
            entries_.back().index = value;
            return true;
        }
        return number(static_cast<double>(value));
    }
    bool number_float(json::number_float_t value, const string_t&) { return number(value); }
    bool string(string_t&) { return scalar(); }
    bool binary(json::binary_t&) { return scalar(); }

    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }

    // An object directly inside an engine-shape list or inside a vector is out of shape; objects
    // anywhere else are skipped.
    bool start_object(std::size_t) {
        if (roles_.empty()) return push(Role::root);
        if (at(Role::list) && shape_ == EmbeddingShape::openai) {
            entries_.emplace_back();
            return push(Role::entry);
        }
        if (at(Role::list) || at(Role::vector)) mismatch_ = true;
        return push(Role::other);
    }

    bool start_array(std::size_t) {
        // An array at the top level is pushed as other, so root_was_object stays false and the
        // read fails.
        if (roles_.empty()) return push(Role::other);
        if (at(Role::root) && key_ == (shape_ == EmbeddingShape::engine ? "embeddings" : "data")) {
            entries_.clear();  // a repeated member counts as written last
            list_seen_ = true;
            return push(Role::list);
        }
        // In the engine shape, each array directly inside the list is one vector, placed by its
        // position.
        if (at(Role::list) && shape_ == EmbeddingShape::engine) {
            entries_.emplace_back();
            entries_.back().has_vector = true;
            entries_.back().vector = json::array();
            return push(Role::vector);
        }
        if (at(Role::entry) && key_ == "embedding") {
            Entry& entry = entries_.back();
            entry.has_vector = true;
            entry.vector = json::array();
            return push(Role::vector);
        }
        if (at(Role::list) || at(Role::vector)) mismatch_ = true;
        return push(Role::other);
    }

    bool end_object() { return pop(); }
    bool end_array() { return pop(); }

    // Returning false makes sax_parse stop and return false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool root_was_object() const { return root_object_; }

    EmbeddingAnswer answer(std::size_t expected, std::size_t& dimensions) {
        EmbeddingAnswer result;
        result.status = EmbeddingAnswer::Status::mismatch;
        // The count must match exactly: 15 vectors for a batch of 16 is a mismatch.
        if (mismatch_ || !list_seen_ || entries_.size() != expected) return result;
        std::vector<json*> ordered(expected, nullptr);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            if (!entry.has_vector) return result;
            // An entry without `index` takes its position. For two entries with indexes 1 and 0,
            // the vectors are put back in the order 0, 1. A repeated or out-of-range place is
            // refused.
            const std::size_t place = entry.index.value_or(i);
            if (place >= expected || ordered[place] != nullptr) return result;
            ordered[place] = &entry.vector;
        }
        std::size_t length = dimensions;
        json vectors = json::array();
        auto& list = vectors.get_ref<json::array_t&>();
        list.reserve(expected);
        for (json* vector : ordered) {
            // An empty vector is refused, which also keeps a length of zero from being taken as
            // the dimension.
            if (vector->empty()) return result;
            if (length == 0) length = vector->size();
            if (vector->size() != length) return result;
            list.push_back(std::move(*vector));
        }
        // Written only on success, so a refused batch leaves the caller's earlier length
        // untouched.
        dimensions = length;
        result.status = EmbeddingAnswer::Status::ok;
        result.vectors = std::move(vectors);
        return result;
    }

  private:
    struct Entry {
        std::optional<std::uint64_t> index;
        bool has_vector = false;
        json vector;
    };

    bool at(Role role) const { return !roles_.empty() && roles_.back() == role; }

    bool push(Role role) {
        if (role == Role::root) root_object_ = true;
        roles_.push_back(role);
        return true;
    }

    bool pop() {
        roles_.pop_back();
        return true;
    }

    bool number(double value) {
        if (at(Role::vector)) {
            entries_.back().vector.get_ref<json::array_t&>().emplace_back(value);
            return true;
        }
        return scalar();
    }

    bool scalar() {
        // An `index` that is not a count, a vector's value or a list's element that is no number.
        if (at(Role::vector) || at(Role::list)) mismatch_ = true;
        if (at(Role::entry) && key_ == "index") mismatch_ = true;
        return true;
    }

    EmbeddingShape shape_;
    std::vector<Role> roles_;
    // The last key read. It is not cleared when an object ends, so every check uses it together
    // with the current role.
    std::string key_;
    std::vector<Entry> entries_;
    // Lets an answer without the list member count as a mismatch instead of as zero vectors.
    bool list_seen_ = false;
    bool root_object_ = false;
    bool mismatch_ = false;
};

}  // namespace

EmbeddingAnswer read_embedding_answer(std::string_view text, EmbeddingShape shape, std::size_t expected,
                                      std::size_t& dimensions) {
    EmbeddingAnswer result;
    // Size and nesting are checked on the raw text before any parsing.
    if (!json_within_limits(text, kEngineJsonLimits)) {
        result.status = EmbeddingAnswer::Status::over_limit;
        return result;
    }
    EmbeddingReader reader(shape);
    // A parse error or a root that is not an object returns the default-built answer without
    // reading any vectors.
    if (!json::sax_parse(text.begin(), text.end(), &reader) || !reader.root_was_object()) return result;
    return reader.answer(expected, dimensions);
}

}  // namespace zumli
