// Closing, in this order: the window disappears at once; the page may finish saving (it is offered
// `window.__zumliBeforeClose`, awaited for at most a few seconds, then its unload handlers run through
// webkit_web_view_try_close); then the window is destroyed. Running commands are not waited for.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zumli::app {

// Takes over the window's close button, SIGTERM (the session ending) and the view's own close (WebDriver
// ending its session) for `window` holding `view`; both must live until the process ends.
void install_close_sequence(GtkWidget* window, WebKitWebView* view);

}  // namespace zumli::app
