// A document read into text: its parts (pages, slides, sheets, chapters) in order, each with its own text
// in a light Markdown (headings, list items, table rows), and what was found on the way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zumli {

// The French sentences a reading ends with when it cannot give a document.
inline constexpr std::string_view kDocumentLockedText = "Ce PDF est protégé par un mot de passe.";
inline constexpr std::string_view kDocumentDamagedText =
    "Ce fichier est endommagé ou n'est pas un document lisible.";
inline constexpr std::string_view kDocumentOutOfMemoryText = "La mémoire a manqué pour lire ce document.";
inline constexpr std::string_view kDocumentTooManyPagesText =
    "Document trop long (2\u202f000 pages au plus).";
inline constexpr std::string_view kDocumentTooSlowText =
    "La lecture du document a pris trop de temps et a été arrêtée.";
inline constexpr std::string_view kDocumentTooMuchTextText =
    "Ce document contient trop de texte pour être joint (50 millions de caractères au plus).";
inline constexpr std::string_view kOcrMissingText =
    "Ce PDF contient des pages numérisées, et leur lecture demande Tesseract (paquet "
    "«\u202ftesseract-ocr\u202f»), "
    "introuvable sur cet ordinateur.";
inline constexpr std::string_view kUnsupportedDocumentText = "Format non pris en charge\u202f: ";

// The sentences that name a bound give its real figure: « Document trop volumineux (200 Mo au plus). »
std::string document_too_large_text(std::uint64_t max_bytes);
// The bound of what an office or e-book archive unpacks to.
std::string unpacked_too_large_text(std::uint64_t max_bytes);
// The character recognition program failed on page `page` (killed at its memory bound, crashed, refused).
std::string ocr_failed_text(int page);
// The recognition of page `page` passed its own time limit and was stopped.
std::string ocr_too_slow_text(int page);

// What kind of part a document is cut into; the page shows it (page, slide, sheet, chapter).
enum class PartKind { page, slide, sheet, chapter, whole };

struct DocumentPart {
    PartKind kind = PartKind::whole;
    int number = 0;    // page, slide, sheet or chapter number from 1; 0 for a document without parts
    std::string name;  // a sheet's or chapter's own name; empty otherwise
    std::string text;  // UTF-8
    bool ocr = false;  // read from the page's picture
};

struct Document {
    std::string type;  // "pdf", "docx", "odt", "rtf", "xlsx", "ods", "csv", "pptx", "odp", "html", "epub"
    std::vector<DocumentPart> parts;
    int page_count = 0;  // pages of a PDF, slides, sheets or chapters; 0 when the format has none
};

// Bounds of one reading and how scanned pages are read.
struct DocumentSettings {
    std::uint64_t max_file_bytes = std::uint64_t{200} << 20;
    int max_pages = 2000;
    std::size_t max_text_bytes = std::size_t{50} << 20;
    // The uncompressed bytes taken out of an office or e-book archive, all entries together.
    std::uint64_t max_unpacked_bytes = std::uint64_t{512} << 20;
    std::chrono::milliseconds time_limit = std::chrono::minutes(10);
    std::chrono::milliseconds ocr_page_limit = std::chrono::seconds(90);
    // A scanned page is rendered at `ocr_dpi`, or less when that would pass either pixel bound: the
    // picture's cost follows its pixels, and a page's size in points is whatever the file says.
    int ocr_dpi = 300;
    std::uint64_t ocr_max_pixels = 12'000'000;
    int ocr_max_side = 10'000;
    // The recognition program's data size (RLIMIT_DATA); past it the program fails and the page says so.
    std::uint64_t ocr_memory_bytes = std::uint64_t{1} << 30;
    // The character recognition program (Tesseract), by name on PATH or by absolute path.
    std::string ocr_program = "tesseract";
    std::string ocr_languages = "fra+eng";
    // Where the picture of a scanned page is written for the recognition program.
    std::filesystem::path temporary_folder = "/tmp";
};

const char* part_kind_name(PartKind kind);

}  // namespace zumli
