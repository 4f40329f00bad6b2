// Documents made to cost: a page whose size in points is huge, a recognition program that fails, hangs or
// is given too much memory, an archive that unpacks to far more than it weighs; and what each reading leaves
// in the temporary folder.
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/documents/document_reader.h"
#include "core/documents/format_readers.h"
#include "core/documents/scan_leftovers.h"
#include "tests/core/documents/office_fixtures.h"
#include "tests/support/document_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zumli::test {
namespace {

using ::testing::HasSubstr;

// A blank page of `width` x `height` points: no text layer, so it is read as a scan.
std::string blank_pdf(int width, int height) {
    PdfPage page = text_page({});
    page.width = width;
    page.height = height;
    return make_pdf({page});
}

// A zip of one entry of `size` zero bytes, its size declared in the archive or left to the data.
void write_zero_entry_zip(const std::filesystem::path& path, const std::string& name, std::size_t size,
                          bool declared) {
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    if (declared) archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_write_header(writer.get(), entry.get());
    const std::string zeros(1 << 20, '\0');
    for (std::size_t written = 0; written < size; written += zeros.size())
        archive_write_data(writer.get(), zeros.data(), std::min(zeros.size(), size - written));
    archive_write_close(writer.get());
}

std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("zumli-")) names.push_back(name);
    }
    return names;
}

class HostileDocument : public ::testing::Test {
  protected:
    HostileDocument() {
        std::filesystem::create_directory(dir / "scratch");
        settings.temporary_folder = dir / "scratch";
    }

    Outcome read(const std::string& name) {
        return read_document_file((dir / name).string(), name, settings, {}, {});
    }

    // A stand-in for the recognition program: a shell script given the same arguments (the picture's
    // path first).
    void use_program(const std::string& body) {
        const auto path = dir / "recognise";
        write_file(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        settings.ocr_program = path.string();
    }

    TempDir dir;
    DocumentSettings settings;
};

// The picture handed to the recognition program, by the width and height in its PNG header.
std::pair<long, long> picture_size(const std::string& header_hex) {
    std::istringstream in(header_hex);
    std::vector<long> bytes;
    std::string word;
    while (in >> word) bytes.push_back(std::stol(word, nullptr, 16));
    if (bytes.size() < 8) return {0, 0};
    auto number = [&](std::size_t at) {
        return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    };
    return {number(0), number(4)};
}

TEST_F(HostileDocument, ScannedPagesAreRenderedWithinTheirPixelBounds) {
    use_program(R"(od -An -tx1 -j16 -N8 "$1")");
    struct Case {
        int width, height;  // points
        long expected_width, expected_height;
    };
    // 400 x 300 pt at 300 dpi is within the bounds; the others are scaled down to them.
    for (const Case& c : std::vector<Case>{
             {400, 300, 1667, 1250}, {5000, 5000, 0, 0}, {14400, 14400, 0, 0}, {100, 14400, 0, 0}}) {
        write_file(dir / "page.pdf", blank_pdf(c.width, c.height));
        const Outcome outcome = read("page.pdf");
        ASSERT_TRUE(outcome.ok()) << c.width << "x" << c.height << ": " << outcome.error();
        const auto [width, height] = picture_size(outcome.value()["parts"][0]["text"]);
        EXPECT_GT(width, 0) << c.width;
        EXPECT_LE(static_cast<std::uint64_t>(width * height), settings.ocr_max_pixels) << c.width;
        EXPECT_LE(std::max(width, height), settings.ocr_max_side) << c.width;
        if (c.expected_width) {
            EXPECT_EQ(width, c.expected_width);
            EXPECT_EQ(height, c.expected_height);
        } else {
            // Scaled, not cropped: the picture keeps the page's proportions.
            EXPECT_NEAR(double(width) / double(height), double(c.width) / c.height, 0.01) << c.width;
        }
    }
    EXPECT_EQ(scan_resolution(0, 300, settings), 0);
    EXPECT_EQ(scan_resolution(400, std::nan(""), settings), 0);
    EXPECT_EQ(scan_resolution(-5, 300, settings), 0);
}

TEST_F(HostileDocument, TheRealRecognitionReadsAHugeBlankPage) {
    // 337 bytes of PDF declaring a 5,000 pt square page: read as nothing, at the bounded resolution.
    write_file(dir / "blank.pdf", blank_pdf(5000, 5000));
    const Outcome outcome = read("blank.pdf");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["parts"][0]["text"], "");
    EXPECT_EQ(outcome.value()["parts"][0]["ocr"], true);
    EXPECT_THAT(leftovers(settings.temporary_folder), ::testing::IsEmpty());
}

TEST_F(HostileDocument, TheRecognitionProgramRunsBoundedAndItsFailuresAreSentences) {
    write_file(dir / "scan.pdf", make_pdf({text_page({"Texte"}), scanned_page({"Bonjour"}, 72)}));
    settings.ocr_memory_bytes = std::uint64_t{300} << 20;
    use_program("ulimit -d");
    Outcome outcome = read("scan.pdf");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.value()["parts"][1]["text"], std::to_string(300 * 1024));

    settings.ocr_page_limit = std::chrono::milliseconds(300);
    struct Case {
        std::string body;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"exit 1", ocr_failed_text(2)},
             {"kill -SEGV $$", ocr_failed_text(2)},
             // Its memory bound reached: what Tesseract does when an allocation fails.
             {"exec dd if=/dev/zero bs=400M count=1 of=/dev/null 2>/dev/null", ocr_failed_text(2)},
             {"sleep 30", ocr_too_slow_text(2)},
             {"sleep 30 & wait", ocr_too_slow_text(2)}}) {
        use_program(c.body);
        outcome = read("scan.pdf");
        EXPECT_FALSE(outcome.ok()) << c.body;
        EXPECT_EQ(outcome.error(), c.error) << c.body;
        EXPECT_THAT(leftovers(settings.temporary_folder), ::testing::IsEmpty()) << c.body;
    }
    EXPECT_THAT(ocr_failed_text(2), HasSubstr("page numérisée 2 a échoué\u202f: Tesseract"));
}

TEST_F(HostileDocument, ArchivesAreCountedBeforeTheyAreHeldAndTheErrorGivesTheRealBound) {
    settings.max_unpacked_bytes = std::uint64_t{4} << 20;
    write_docx(dir / "small.docx", "<w:p><w:r><w:t>Bonjour</w:t></w:r></w:p>");
    ASSERT_TRUE(read("small.docx").ok()) << read("small.docx").error();
    for (const bool declared : {true, false}) {
        write_zero_entry_zip(dir / "bomb.docx", "word/document.xml", std::size_t{9} << 20, declared);
        const Outcome outcome = read("bomb.docx");
        EXPECT_EQ(outcome.error(), "Document trop volumineux une fois décompressé (4 Mo au plus).")
            << declared;
    }
    EXPECT_EQ(document_too_large_text(std::uint64_t{200} << 20),
              "Document trop volumineux (200 Mo au plus).");
    EXPECT_EQ(unpacked_too_large_text(std::uint64_t{2048} << 20),
              "Document trop volumineux une fois décompressé (2\u202f048 Mo au plus).");
}

TEST_F(HostileDocument, LeftoversOfAReadingCutShortAreRemovedAtTheNextStart) {
    const auto folder = settings.temporary_folder;
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {"zumli-scan-aaaaaa", "zumli-ocr-bbbbbb", "zumli-document-cccccc",
                             "zumli-scan-fresh", "zumli-other-dddddd", "notes.txt"}) {
        write_file(folder / name, "x");
        if (std::string_view(name) != "zumli-scan-fresh")
            std::filesystem::last_write_time(folder / name, old_time);
    }
    write_file(dir / "elsewhere", "kept");
    std::filesystem::create_symlink(dir / "elsewhere", folder / "zumli-scan-link");
    EXPECT_EQ(remove_reading_leftovers(folder, std::chrono::hours(1)), 3);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("zumli-scan-fresh", "zumli-other-dddddd", "notes.txt",
                                                       "zumli-scan-link"));
    EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
}

}  // namespace
}  // namespace zumli::test
