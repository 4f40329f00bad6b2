// The view stays on the app's own pages: every other navigation is refused, and outside links (http, https,
// mailto) open in the user's browser instead. The app never opens a second window.
#pragma once

#include <webkit2/webkit2.h>

namespace zumli::app {

void lock_navigation(WebKitWebView* view);

}  // namespace zumli::app
