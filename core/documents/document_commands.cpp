/*
 * Registers four commands that share one DocumentUploads through a shared pointer held by each
 * handler. document_upload_begin announces a size and gets back an upload number,
 * document_upload_chunk appends base64 pieces to it, and read_document takes the finished file,
 * reads it with progress and removes it; document_upload_discard drops an upload that will not be
 * read. Uploads are bounded by the same max_file_bytes that the reading checks. Files older than
 * one hour left in the temporary folder are removed once, when the commands are registered.
 */
#include "core/documents/document_commands.h"

#include <unistd.h>

#include <memory>

#include "core/documents/document_reader.h"
#include "core/documents/document_uploads.h"
#include "core/documents/scan_leftovers.h"

namespace zumli {
namespace {

// A required whole number (an upload's number or a file's size).
std::optional<std::string> decode_count(const json& value, std::any& out) {
    // Accepts an unsigned number or a non-negative signed one; negative and fractional values are
    // refused with the message naming the expected kind.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return expected_text("nombre entier positif ou nul", value);
    out = value.get<std::uint64_t>();
    return std::nullopt;
}

std::uint64_t count(const Args& args, const std::string& key) {
    return args.decoded<std::uint64_t>(key);
}

}  // namespace

void register_document_commands(CommandTable& table, const CoreConfig& config) {
    DocumentSettings settings;
    settings.temporary_folder = config.temporary_folder;
    // What a reading cut short by the app's end left behind (a reading lasts ten minutes at most).
    remove_reading_leftovers(settings.temporary_folder, std::chrono::hours(1));
    auto uploads = std::make_shared<DocumentUploads>(config.temporary_folder, settings.max_file_bytes);

    table.add("document_upload_begin",
              {CommandKind::sync, {{"size", decode_count}}, [uploads](const Args& args) {
                   return uploads->begin(count(args, "size"));
               }});
    table.add("document_upload_chunk", {CommandKind::async,
                                        {{"upload", decode_count}, {"data", ArgKind::string}},
                                        [uploads](const Args& args) {
                                            return uploads->append(count(args, "upload"),
                                                                   args.string("data"));
                                        }});
    table.add("document_upload_discard",
              {CommandKind::sync, {{"upload", decode_count}}, [uploads](const Args& args) {
                   uploads->discard(count(args, "upload"));
                   return Outcome::success();
               }});
    table.add("read_document",
              {CommandKind::async,
               {{"upload", decode_count}, {"name", ArgKind::string}, {"onProgress", ArgKind::channel}},
               [uploads, settings](const Args& args) {
                   // take removes the upload from the table, so the file now belongs to this
                   // command alone; it gives nothing when the number is unknown or not every
                   // announced byte has arrived.
                   auto path = uploads->take(count(args, "upload"));
                   if (!path) return Outcome::failure(std::string(kUploadUnknownText));
                   Outcome outcome = read_document_file(*path, args.string("name"), settings,
                                                        args.channel("onProgress").as_sink(), args.cancel());
                   ::unlink(path->c_str());
                   return outcome;
               }});
}

}  // namespace zumli
