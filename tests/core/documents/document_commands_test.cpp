// The document commands through the app's command table: a file handed over in pieces, then read.
#include <gtest/gtest.h>

#include "tests/support/command_calls.h"
#include "tests/support/document_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zumli::test {
namespace {

// Base64 with padding, used to encode each upload piece for the chunk command; for example "abc"
// gives YWJj.
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each whole three-byte group becomes four characters; the loop ends with zero, one or two
    // bytes left over.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    // One byte left over gives two characters and "=="; two bytes give three characters and "=".
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += std::string{alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63]} + "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += std::string{alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63]} + "=";
    }
    return out;
}

// Counts every entry in the folder, so a test can check that no upload or reading file stays
// behind.
std::size_t files_in(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

class DocumentCommands : public ::testing::Test {
  protected:
    // Each test gets its own temporary folder, set in the config before the command table is built
    // from it, so the table's files land where files_in counts them.
    DocumentCommands() {
        config.temporary_folder = dir.path();
        table = build_command_table(config);
    }

    // Begins an upload with the total size, then sends the bytes as base64 pieces of `piece`
    // bytes, the last one possibly shorter, and returns the id from the begin result; a 250-byte
    // file at 100 bytes a piece goes as 100, 100 and 50.
    std::uint64_t upload(const std::string& bytes, std::size_t piece) {
        const Invocation begun = invoke(table, "document_upload_begin", {{"size", bytes.size()}});
        EXPECT_TRUE(begun.ok) << begun.error;
        const std::uint64_t id = json::parse(begun.value)["upload"];
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const Invocation sent = invoke(table, "document_upload_chunk",
                                           {{"upload", id}, {"data", base64(bytes.substr(at, piece))}});
            EXPECT_TRUE(sent.ok) << sent.error;
        }
        return id;
    }

    TempDir dir;
    CoreConfig config;
    CommandTable table;
};

// The PDF goes in 100-byte pieces and is read by its upload id, with a channel for progress; the
// name with the upper-case .PDF still gives type pdf, the last progress message is 1.0, and the
// folder is empty afterwards.
TEST_F(DocumentCommands, UploadedInPiecesThenReadWithProgressLeavingNoFileBehind) {
    const std::string pdf = make_pdf({text_page({"Première page"}), text_page({"Seconde page"})});
    const std::uint64_t id = upload(pdf, 100);
    const Invocation read = invoke(table, "read_document",
                                   {{"upload", id}, {"name", "Rapport.PDF"}, {"onProgress", kChannelValue}});
    ASSERT_TRUE(read.ok) << read.error;
    const json document = json::parse(read.value);
    EXPECT_EQ(document["type"], "pdf");
    EXPECT_EQ(document["parts"][1]["text"], "Seconde page");
    ASSERT_FALSE(read.messages.empty());
    EXPECT_EQ(read.messages.back(), R"({"progress":1.0})");
    EXPECT_EQ(files_in(dir.path()), 0u);

    // An upload is read once.
    EXPECT_EQ(
        invoke(table, "read_document", {{"upload", id}, {"name", "a.pdf"}, {"onProgress", kChannelValue}})
            .error,
        "Ce fichier n'est plus disponible\u202f: joignez-le de nouveau.");
}

TEST_F(DocumentCommands, SizesAndPiecesAreBounded) {
    // A declared size of 200 MiB plus one byte is refused at the start.
    EXPECT_EQ(invoke(table, "document_upload_begin", {{"size", (std::uint64_t{200} << 20) + 1}}).error,
              "Document trop volumineux (200 Mo au plus).");
    const Invocation begun = invoke(table, "document_upload_begin", {{"size", 2}});
    const std::uint64_t id = json::parse(begun.value)["upload"];
    // An upload begun with size 2 refuses a 3-byte piece with the same too-large text, and data
    // that is not base64 ("*!") is refused as a damaged document.
    EXPECT_EQ(invoke(table, "document_upload_chunk", {{"upload", id}, {"data", base64("abc")}}).error,
              "Document trop volumineux (200 Mo au plus).");
    EXPECT_EQ(invoke(table, "document_upload_chunk", {{"upload", id}, {"data", "*!"}}).error,
              "Ce fichier est endommagé ou n'est pas un document lisible.");
    // An incomplete upload is not read; a discarded one is gone.
    EXPECT_FALSE(
        invoke(table, "read_document", {{"upload", id}, {"name", "a.pdf"}, {"onProgress", kChannelValue}})
            .ok);
    // No piece was accepted, so the upload is incomplete and cannot be read; once discarded, it
    // leaves no file in the folder.
    EXPECT_TRUE(invoke(table, "document_upload_discard", {{"upload", id}}).ok);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

}  // namespace
}  // namespace zumli::test
