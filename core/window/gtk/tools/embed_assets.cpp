// zumli-embed-assets DIST_DIR OUTPUT_CPP: compresses every file of the built page with Brotli and writes a
// C++ source holding the table of embedded assets (path, content type, compressed bytes, original size).
// Identical files are stored once. Runs at build time on the build machine.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string path;          // absolute path in the app, e.g. "/assets/index-a63pGlZF.js"
    std::string content_type;  // from the extension
    std::size_t blob;          // index of the stored compressed copy
    std::size_t size;          // original size in bytes
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string content_type_for(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
    };
    const auto found = types.find(lower(file.extension().string()));
    return found == types.end() ? "application/octet-stream" : found->second;
}

bool read_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& input, std::string& output) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0) size = input.size() + 1024;
    output.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                               reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                               reinterpret_cast<std::uint8_t*>(output.data()))) {
        return false;
    }
    output.resize(size);
    // The app decodes what is stored here: make sure it gives the file back, byte for byte.
    std::string check(input.size(), '\0');
    std::size_t decoded = check.size();
    return BrotliDecoderDecompress(output.size(), reinterpret_cast<const std::uint8_t*>(output.data()),
                                   &decoded, reinterpret_cast<std::uint8_t*>(check.data())) ==
               BROTLI_DECODER_RESULT_SUCCESS &&
           decoded == input.size() && check == input;
}

// A C++ string literal for any bytes: every byte as an octal escape or a plain safe character.
void write_literal(std::ostream& out, const std::string& bytes) {
    static const char* digits = "01234567";
    std::size_t column = 0;
    out << "    \"";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (column >= 100) {
            out << "\"\n    \"";
            column = 0;
        }
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == ' ' ||
                           byte == '_' || byte == '-' || byte == '.' || byte == ',' || byte == ';';
        if (plain) {
            out << ch;
            column += 1;
        } else {
            // Always three digits, so a following digit can never extend the escape.
            out << '\\' << digits[(byte >> 6) & 7] << digits[(byte >> 3) & 7] << digits[byte & 7];
            column += 4;
        }
    }
    out << "\"";
}

std::string escape_path(const std::string& path) {
    std::ostringstream out;
    write_literal(out, path);
    std::string text = out.str();
    return text.substr(4);  // without the indentation
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zumli-embed-assets DIST_DIR OUTPUT_CPP\n";
        return 2;
    }
    const fs::path dist = argv[1];
    std::error_code error;
    if (!fs::is_regular_file(dist / "index.html", error)) {
        std::cerr << "zumli-embed-assets: " << (dist / "index.html").string()
                  << " is missing; build the page first (cd ui && npm ci && npm run build)\n";
        return 1;
    }

    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dist, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) {
        std::cerr << "zumli-embed-assets: cannot list " << dist.string() << ": " << error.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end());

    std::vector<Asset> assets;
    std::vector<std::string> blobs;
    std::map<std::string, std::size_t> blob_of_content;  // identical files share one stored copy
    std::size_t original_total = 0;
    for (const fs::path& file : files) {
        std::string content;
        if (!read_file(file, content)) {
            std::cerr << "zumli-embed-assets: cannot read " << file.string() << "\n";
            return 1;
        }
        original_total += content.size();
        std::string path =
            "/";  // appended, not concatenated: GCC 12 warns wrongly about `"/" + string` at -O3
        path += fs::relative(file, dist).generic_string();
        auto [found, inserted] = blob_of_content.emplace(content, blobs.size());
        if (inserted) {
            std::string packed;
            if (!compress(content, packed)) {
                std::cerr << "zumli-embed-assets: cannot compress " << file.string() << "\n";
                return 1;
            }
            blobs.push_back(std::move(packed));
        }
        assets.push_back({path, content_type_for(file), found->second, content.size()});
    }

    const fs::path output = argv[2];
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "zumli-embed-assets: cannot write " << temporary.string() << "\n";
            return 1;
        }
        out << "// Generated at build time from the built page: do not edit.\n"
               "#include \"core/window/gtk/asset_table.h\"\n\n"
               "namespace zumli::app {\nnamespace {\n";
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            out << "const char blob_" << i << "[] =\n";
            write_literal(out, blobs[i]);
            out << ";\n";
        }
        out << "const EmbeddedAsset table[] = {\n";
        for (const Asset& asset : assets) {
            out << "    {" << escape_path(asset.path) << ", \"" << asset.content_type << "\", blob_"
                << asset.blob << ", sizeof blob_" << asset.blob << " - 1, " << asset.size << "u},\n";
        }
        out << "};\n}  // namespace\n\n"
               "std::span<const EmbeddedAsset> embedded_assets() { return table; }\n\n"
               "}  // namespace zumli::app\n";
        if (!out.flush()) {
            std::cerr << "zumli-embed-assets: cannot write " << temporary.string() << "\n";
            return 1;
        }
    }
    fs::rename(temporary, output, error);
    if (error) {
        std::cerr << "zumli-embed-assets: cannot write " << output.string() << ": " << error.message()
                  << "\n";
        return 1;
    }
    std::size_t stored_total = 0;
    for (const auto& blob : blobs) stored_total += blob.size();
    std::cout << "embedded " << assets.size() << " files (" << blobs.size() << " stored), " << original_total
              << " -> " << stored_total << " bytes\n";
    return 0;
}
