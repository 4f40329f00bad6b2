// Unpacks the engine's release archive into a folder, refusing anything that would land outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zumli {

// The entry path made relative and clean ("./bin//ollama" -> "bin/ollama") into `out`; false when it is
// absolute or climbs with "..". An empty result names the folder itself.
bool confined_entry_path(std::string_view entry_path, std::string& out);

// True when a symbolic link stored at `link_path` (a clean relative path) with target `target` stays inside
// the folder it is extracted into.
bool link_target_stays_inside(std::string_view link_path, std::string_view target);

// The first symbolic link below `root` (a canonical folder) that really resolves outside it, following the
// links it meets on its way as the system would (`s -> .` then `up -> s/s/s/../../..` leaves the folder);
// nothing when every link stays inside. The path (or the reason the walk failed) is the failure's reason. A
// link whose target is missing is judged as far as it goes.
std::optional<std::string> link_leaving_folder(const std::filesystem::path& root);

// Extracts every entry of the archive (any compression libarchive reads) into `destination`, an existing
// folder. Only folders, regular files, hard links and symbolic links are accepted, each confined to the
// folder, and every link is checked once all are in place. Returns nothing on success, otherwise a short
// English reason (for diagnostics; the user sees a fixed text).
std::optional<std::string> extract_archive(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination);

}  // namespace zumli
