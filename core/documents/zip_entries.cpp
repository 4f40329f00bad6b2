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

// One pass over the archive: each wanted entry's bytes go to `take` in slices as they are unpacked, after
// the running total has been checked against the bound, so a bomb is stopped having cost one buffer.
void for_each_wanted(const std::string& path, const std::function<bool(std::string_view)>& wanted,
                     ReadContext& context, const std::function<void(const std::string&)>& begin,
                     const std::function<void(std::string_view)>& take) {
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) ReadContext::damaged();
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        ReadContext::damaged();

    const std::uint64_t bound = context.limits().max_unpacked_bytes;
    std::uint64_t unpacked = 0;
    std::size_t seen = 0;
    archive_entry* entry = nullptr;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) ReadContext::damaged();
        if (++seen > kMaxEntries) ReadContext::damaged();
        context.check();
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (!raw_name) raw_name = archive_entry_pathname(entry);
        if (!raw_name || archive_entry_filetype(entry) != AE_IFREG || !wanted(raw_name)) continue;
        // The size the archive declares stops a bomb before its first byte is unpacked.
        const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared > 0 && static_cast<std::uint64_t>(declared) > bound - unpacked)
            ReadContext::fail(unpacked_too_large_text(bound));
        begin(raw_name);
        for (std::uint64_t slices = 1;; ++slices) {
            const la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (got < 0) ReadContext::damaged();
            if (got == 0) break;
            unpacked += static_cast<std::uint64_t>(got);
            if (unpacked > bound) ReadContext::fail(unpacked_too_large_text(bound));
            if (slices % 256 == 0) context.check();
            take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    if (seen == 0) ReadContext::damaged();
}

}  // namespace

ZipEntries read_zip_entries(const std::string& path, const std::function<bool(std::string_view)>& wanted,
                            ReadContext& context) {
    // First the wanted entries are unpacked and counted without being kept; only an archive within the
    // bound is unpacked again into memory, each entry in a buffer of its final size.
    std::vector<std::uint64_t> sizes;  // of the wanted entries, in the archive's order
    for_each_wanted(
        path, wanted, context, [&](const std::string&) { sizes.push_back(0); },
        [&](std::string_view slice) { sizes.back() += slice.size(); });

    ZipEntries entries;
    std::string* held = nullptr;
    std::uint64_t room = 0;
    std::size_t index = 0;
    for_each_wanted(
        path, wanted, context,
        [&](const std::string& name) {
            // The file changed between the passes: it is not read as it was counted.
            if (index >= sizes.size()) ReadContext::damaged();
            room = sizes[index++];
            held = &entries[name];  // a name given twice keeps its last entry, as before
            held->clear();
            held->shrink_to_fit();
            held->reserve(static_cast<std::size_t>(room));
        },
        [&](std::string_view slice) {
            if (slice.size() > room) ReadContext::damaged();
            room -= slice.size();
            held->append(slice);
        });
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
