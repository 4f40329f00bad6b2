/*
 * Builds the fake engine's model answers. show_answer wraps a fixed model description around the
 * given context length and optional num_ctx. hashed_words_vector turns text into a unit-length
 * count vector by hashing each word to a dimension.
 */
#include "tests/fake_engine/model_answers.h"

#include <cctype>
#include <cmath>
#include <cstdint>

namespace zumli::test {

json show_answer(const std::string& model, std::uint64_t context_length,
                 std::optional<std::uint64_t> num_ctx) {
    // With num_ctx 4096 the parameters text has two lines, temperature and then num_ctx 4096;
    // without num_ctx it has only the temperature line.
    std::string parameters = "temperature                    0.7";
    if (num_ctx) parameters += "\nnum_ctx                        " + std::to_string(*num_ctx);
    return {{"modelfile", "# Modelfile of " + model},
            {"parameters", parameters},
            {"template", "{{ .Prompt }}"},
            {"details",
             {{"parent_model", ""},
              {"format", "gguf"},
              {"family", "fake"},
              {"families", json::array({"fake"})},
              {"parameter_size", "1B"},
              {"quantization_level", "Q4_K_M"}}},
            {"model_info",
             {{"general.architecture", "fake"},
              {"general.parameter_count", 1000000000},
              {"fake.context_length", context_length},
              {"fake.embedding_length", 2048}}},
            {"capabilities", json::array({"completion"})},
            {"modified_at", "2025-01-01T00:00:00.000000000Z"}};
}

std::vector<double> hashed_words_vector(const std::string& text, std::size_t dimensions) {
    std::vector<double> vector(dimensions, 0.0);
    if (dimensions == 0) return vector;
    // Bytes of 0x80 and above count as word bytes, so every byte of a multi-byte UTF-8 character
    // stays inside its word instead of splitting it.
    const auto word_byte = [](unsigned char c) { return std::isalnum(c) != 0 || c >= 0x80; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !word_byte(static_cast<unsigned char>(text[i]))) ++i;
        std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
        bool any = false;
        while (i < text.size() && word_byte(static_cast<unsigned char>(text[i]))) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Hashing the lower-cased byte makes "Word" and "word" land in the same dimension.
            hash = (hash ^ static_cast<unsigned char>(std::tolower(c))) * 1099511628211ULL;
            any = true;
            ++i;
        }
        // Repeated words add up. "a a b" gives 2 in one dimension and 1 in another when the hashes
        // don't collide, which scales to about 0.894 and 0.447.
        if (any) vector[hash % dimensions] += 1.0;
    }
    double norm = 0;
    for (double value : vector) norm += value * value;
    // The norm check avoids dividing by zero for a text without words.
    if (norm > 0) {
        norm = std::sqrt(norm);
        for (double& value : vector) value /= norm;
    }
    return vector;
}

}  // namespace zumli::test
