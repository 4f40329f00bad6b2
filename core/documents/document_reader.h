// Reads a document file into text, choosing the reader by the name's extension: PDF, Word, OpenDocument,
// RTF, spreadsheets, CSV, presentations, HTML, EPUB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/cancel_token.h"
#include "core/common/message_sink.h"
#include "core/common/outcome.h"
#include "core/documents/document.h"

namespace zumli {

// The document type of a file name ("pdf", "docx", …), or nothing when it is not a document format.
std::optional<std::string> document_type_of(std::string_view name);

// Reads the file at `path`, whose original name is `name`. Progress goes to `progress` as
// {"progress": share from 0 to 1}. The outcome is the document as JSON:
// {"type", "pages", "parts": [{"kind", "number", "name", "text", "ocr"}]}, or a French error, or cancelled.
Outcome read_document_file(const std::string& path, const std::string& name, const DocumentSettings& settings,
                           const MessageSink& progress, const CancelToken& cancel);

}  // namespace zumli
