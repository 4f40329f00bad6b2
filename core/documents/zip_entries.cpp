#include "core/documents/zip_entries.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include "core/documents/read_context.h"

namespace zumli {
namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

constexpr std::size_t kMaxEntries = 20000;

}  // namespace

ZipEntries read_zip_entries(const std::string& path, const std::function<bool(std::string_view)>& wanted,
                            ReadContext& context) {
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) ReadContext::damaged();
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        ReadContext::damaged();

    ZipEntries entries;
    std::uint64_t unpacked = 0;
    std::size_t seen = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) ReadContext::damaged();
        if (++seen > kMaxEntries) ReadContext::damaged();
        context.check();
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (!raw_name) raw_name = archive_entry_pathname(entry);
        if (!raw_name || archive_entry_filetype(entry) != AE_IFREG || !wanted(raw_name)) continue;
        std::string bytes;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (got < 0) ReadContext::damaged();
            if (got == 0) break;
            unpacked += static_cast<std::uint64_t>(got);
            if (unpacked > context.limits().max_unpacked_bytes) ReadContext::fail(kDocumentTooLargeText);
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        entries[raw_name] = std::move(bytes);
    }
    if (seen == 0) ReadContext::damaged();
    return entries;
}

const std::string& required_entry(const ZipEntries& entries, const std::string& name) {
    auto found = entries.find(name);
    if (found == entries.end()) ReadContext::damaged();
    return found->second;
}

std::string resolve_entry_path(std::string_view base, std::string_view target) {
    std::vector<std::string> parts;
    auto push_segments = [&parts](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t slash = std::min(text.find('/', start), text.size());
            const std::string_view segment = text.substr(start, slash - start);
            if (segment == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!segment.empty() && segment != ".") {
                parts.emplace_back(segment);
            }
            start = slash + 1;
        }
    };
    if (!target.starts_with('/')) {
        const std::size_t slash = base.rfind('/');
        if (slash != std::string_view::npos) push_segments(base.substr(0, slash));
    }
    push_segments(target);
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

}  // namespace zumli
