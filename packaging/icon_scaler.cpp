// Build-time tool: scales the product symbol to one square icon size for the hicolor theme.
// Usage: zumli-icon-scaler SOURCE.png SIZE OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zumli-icon-scaler SOURCE.png SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
        std::fprintf(stderr, "zumli-icon-scaler: invalid size %s\n", argv[2]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* scaled = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
    if (scaled == nullptr) {
        std::fprintf(stderr, "zumli-icon-scaler: %s\n", error != nullptr ? error->message : "cannot read");
        return 1;
    }
    const gboolean saved = gdk_pixbuf_save(scaled, argv[3], "png", &error, nullptr);
    g_object_unref(scaled);
    if (!saved) {
        std::fprintf(stderr, "zumli-icon-scaler: %s\n", error != nullptr ? error->message : "cannot write");
        return 1;
    }
    return 0;
}
