// The one window of the app: a GTK window holding the WebKit view of the embedded page, with the page's
// storage in the app's data folder, navigation held inside the app's origin and the bridge to the commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/command/command_table.h"

typedef struct _GtkWindow GtkWindow;

namespace zumli::app {

inline constexpr const char* kAppId = "ai.zumli.desktop";
inline constexpr const char* kProductName = "ZUMLI AI";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kPageUri = "zumli://app/index.html";
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 820;
inline constexpr int kMinimumWidth = 900;
inline constexpr int kMinimumHeight = 600;

struct AppOptions {
    bool automation = false;            // lets WebKitWebDriver drive the window (end-to-end tests)
    std::filesystem::path data_folder;  // the page's storage (local storage, indexed database)
    bool gpu_drawing = false;           // draws through WebKit's GPU compositor instead of in software
    // Debugging aids for tests and benchmarks, which the page cannot switch on.
    std::string start_script;   // run at the start of the first document, with `automation` only
    bool report_paint = false;  // one line on standard error once the page is painted
    bool report_text = false;   // one line on standard error each time the page's visible text changes
    std::string command_log;    // a file to which the name of every call is appended
};

// Opens the window on the page, serving the commands of `table` (which must outlive the window). Returns the
// cause when something needed for it cannot be set up. GTK must be initialised.
std::optional<std::string> open_app_window(const CommandTable& table, AppOptions options);

// The window open_app_window made (the app has only one); null before. The parent of the page's dialogs.
GtkWindow* app_main_window();

}  // namespace zumli::app
