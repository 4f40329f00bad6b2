// zumli-ai [--automation]: opens the ZUMLI AI window and runs until it is closed.
// A start-up failure prints "erreur au lancement de ZUMLI AI" and its cause on standard error and exits
// with 1.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/commands/command_registry.h"
#include "core/config/core_config_env.h"
#include "core/platform/posix/gpu_render_node.h"
#include "core/window/gtk/app_window.h"
#include "core/window/gtk/dialog_commands.h"

namespace {

constexpr const char* kStartupFailureText = "erreur au lancement de ZUMLI AI";
constexpr const char* kNoDisplayText =
    "aucun affichage graphique n'est disponible (DISPLAY ou WAYLAND_DISPLAY)";
// Debugging aids for tests and benchmarks, read from the environment only (the page cannot reach them).
constexpr const char* kCommandLogVariable = "ZUMLI_DEBUG_COMMAND_LOG";    // file: one line per call
constexpr const char* kPaintReportVariable = "ZUMLI_DEBUG_REPORT_PAINT";  // stderr line once painted
constexpr const char* kTextReportVariable = "ZUMLI_DEBUG_REPORT_TEXT";    // stderr line per text shown
constexpr const char* kStartScriptVariable = "ZUMLI_DEBUG_START_SCRIPT";  // first document (automation)
constexpr const char* kGpuDrawingVariable = "ZUMLI_DEBUG_GPU_DRAWING";  // compositor on, to compare policies

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

[[noreturn]] void fail(const std::string& cause) {
    std::fprintf(stderr, "%s: %s\n", kStartupFailureText, cause.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const zumli::CoreConfig config = zumli::core_config_from_environment();
    zumli::app::AppOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    g_set_prgname(zumli::app::kAppId);
    g_set_application_name(zumli::app::kProductName);
    if (!gtk_init_check(&argc, &argv)) fail(kNoDisplayText);
    // Without a usable HOME, GLib still finds the user's folder (from the password database).
    options.data_folder =
        config.data_folder.value_or(std::filesystem::path(g_get_user_data_dir()) / "zumli-ai");
    // The GPU compositor only where a graphics processor can run it.
    options.gpu_drawing = zumli::has_hardware_render_node() || std::getenv(kGpuDrawingVariable) != nullptr;
    options.start_script = variable(kStartScriptVariable);
    options.report_paint = std::getenv(kPaintReportVariable) != nullptr;
    options.report_text = std::getenv(kTextReportVariable) != nullptr;
    options.command_log = variable(kCommandLogVariable);
    // Lives until the process ends, like the window that serves it.
    static zumli::CommandTable table = zumli::build_command_table(config);
    zumli::app::register_dialog_commands(table, zumli::app::app_main_window);
    if (auto failure = zumli::app::open_app_window(table, std::move(options))) fail(*failure);
    gtk_main();
    // Commands still running (a stream, a download) end with the process; nothing waits for them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
