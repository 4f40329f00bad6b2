// The one window of the app: a GTK window holding the WebKit view of the embedded page, with the page's
// storage in the user's data folder, navigation held inside the app's origin and the bridge to the commands.
#pragma once

#include <optional>
#include <string>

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
    bool automation = false;  // lets WebKitWebDriver drive the window (end-to-end tests)
};

// Opens the window on the page. Returns the cause when something needed for it cannot be set up.
// GTK must be initialised.
std::optional<std::string> open_app_window(const AppOptions& options);

}  // namespace zumli::app
