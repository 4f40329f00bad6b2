// The entries of an office or e-book file (a zip archive) that a reader needs, unpacked into memory under
// the document limits.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace zumli {

class ReadContext;

using ZipEntries = std::map<std::string, std::string>;  // entry name -> bytes

// Unpacks the entries whose name `wanted` accepts. Throws the damaged-document stop when the file is not a
// zip archive or breaks off, and the too-large stop when the unpacked bytes pass the limit.
ZipEntries read_zip_entries(const std::string& path, const std::function<bool(std::string_view)>& wanted,
                            ReadContext& context);

// The entry `name`, or the damaged-document stop when the archive lacks it.
const std::string& required_entry(const ZipEntries& entries, const std::string& name);

// A path inside the archive written relative to the entry `base` ("word/document.xml"), with "./" and "../"
// resolved and any leading "/" meaning the archive's root.
std::string resolve_entry_path(std::string_view base, std::string_view target);

}  // namespace zumli
