/*
 * Finds an embedded asset by path and Brotli-decompresses it into a buffer of its recorded size;
 * the root or an empty path means /index.html.
 */
#include "core/window/gtk/asset_table.h"

#include <brotli/decode.h>

#include <cstdint>

namespace zumli::app {

std::optional<Asset> load_asset(std::string_view path) {
    if (path == "/" || path.empty()) path = "/index.html";
    for (const EmbeddedAsset& entry : embedded_assets()) {
        if (path != entry.path) continue;
        Asset asset{entry.content_type, std::string(entry.size, '\0')};
        std::size_t decoded = asset.bytes.size();
        const auto result =
            BrotliDecoderDecompress(entry.data_size, reinterpret_cast<const std::uint8_t*>(entry.data),
                                    &decoded, reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
        // A result of a different length also fails: an entry recorded as 100 bytes that decodes
        // to 90 yields nothing.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
        return asset;
    }
    return std::nullopt;
}

}  // namespace zumli::app
