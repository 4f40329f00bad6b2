/*
 * Builds the French error sentences that carry a figure: a byte bound written as a whole number of
 * Mo, Ko or octets, or a page number.
 */
#include <string>

#include "core/documents/document.h"

namespace zumli {
namespace {

// A whole number of megabytes the French way: « 2 048 Mo » (a narrow no-break space between thousands), as
// the page writes its own bound.
std::string megabytes(std::uint64_t bytes) {
    // Units step at 1024 and the shift truncates: 200 << 20 gives "200 Mo", while 1536 bytes gives
    // "1 Ko".
    const char* unit = bytes >= (1u << 20) ? " Mo" : bytes >= 1024 ? " Ko" : " octets";
    std::string digits = std::to_string(bytes >= (1u << 20) ? bytes >> 20
                                        : bytes >= 1024     ? bytes >> 10
                                                            : bytes);
    // Inserts a narrow no-break space every three digits counted from the right; working leftward
    // keeps the earlier positions valid. "1234567" gets spaces at 4 then 1, giving 1 234 567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), "\u202f");
    return digits + unit;
}

}  // namespace

std::string document_too_large_text(std::uint64_t max_bytes) {
    return "Document trop volumineux (" + megabytes(max_bytes) + " au plus).";
}

std::string unpacked_too_large_text(std::uint64_t max_bytes) {
    return "Document trop volumineux une fois décompressé (" + megabytes(max_bytes) + " au plus).";
}

std::string ocr_failed_text(int page) {
    return "La lecture de la page numérisée " + std::to_string(page) +
           " a échoué\u202f: Tesseract s'est arrêté sans résultat (page trop lourde pour la mémoire "
           "qui lui est permise, ou image illisible).";
}

std::string ocr_too_slow_text(int page) {
    return "La lecture de la page numérisée " + std::to_string(page) +
           " a pris trop de temps et a été arrêtée.";
}

}  // namespace zumli
