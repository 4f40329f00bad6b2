// zumli-ai [--automation]: opens the ZUMLI AI window and runs until it is closed.
// A start-up failure prints "erreur au lancement d'ZUMLI AI" and its cause on standard error and exits
// with 1.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/shell/gtk/app_window.h"

namespace {

constexpr const char* kStartupFailureText = "erreur au lancement d'ZUMLI AI";
constexpr const char* kNoDisplayText =
    "aucun affichage graphique n'est disponible (DISPLAY ou WAYLAND_DISPLAY)";

[[noreturn]] void fail(const std::string& cause) {
    std::fprintf(stderr, "%s: %s\n", kStartupFailureText, cause.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    zumli::app::AppOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    g_set_prgname(zumli::app::kAppId);
    g_set_application_name(zumli::app::kProductName);
    if (!gtk_init_check(&argc, &argv)) fail(kNoDisplayText);
    if (auto failure = zumli::app::open_app_window(options)) fail(*failure);
    gtk_main();
    // Commands still running (a stream, a download) end with the process; nothing waits for them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
