#include "core/window/gtk/close_sequence.h"

#include <glib-unix.h>

#include <csignal>

namespace zumli::app {
namespace {

constexpr guint kCloseGraceMs = 5000;  // a page that does not let go is closed anyway
constexpr const char* kBeforeCloseProbe =
    "if (typeof window.__zumliBeforeClose === 'function') {"
    "  await Promise.race([Promise.resolve().then(() => window.__zumliBeforeClose()).catch(() => {}),"
    "                      new Promise((resolve) => setTimeout(resolve, 3000))]);"
    "}"
    "return true;";

struct Closing {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    enum class Step { open, saving, unloading, done } step = Step::open;
};

void finish_closing(Closing* closing) {
    if (closing->step == Closing::Step::done) return;
    closing->step = Closing::Step::done;
    gtk_widget_destroy(closing->window);
}

gboolean on_close_grace_over(gpointer data) {
    finish_closing(static_cast<Closing*>(data));
    return G_SOURCE_REMOVE;
}

void on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (closing->step != Closing::Step::saving) return;
    closing->step = Closing::Step::unloading;
    webkit_web_view_try_close(closing->view);  // runs the page's unload handlers, then emits "close"
}

void begin_closing(Closing* closing) {
    if (closing->step != Closing::Step::open) return;
    closing->step = Closing::Step::saving;
    gtk_widget_hide(closing->window);
    g_timeout_add(kCloseGraceMs, on_close_grace_over, closing);
    webkit_web_view_call_async_javascript_function(closing->view, kBeforeCloseProbe, -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_page_ready_to_close, closing);
}

// The user closed the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    begin_closing(static_cast<Closing*>(data));
    return TRUE;  // destroyed once the page is done
}

// The session is ending (SIGTERM, e.g. at log-out): the same steps as a click on the close button.
gboolean on_terminate(gpointer data) {
    begin_closing(static_cast<Closing*>(data));
    return G_SOURCE_CONTINUE;
}

// The view is closing: after its unload handlers (our own try_close), or on its own (WebDriver ending its
// session), when the page is already gone.
void on_view_close(WebKitWebView*, gpointer data) {
    finish_closing(static_cast<Closing*>(data));
}

}  // namespace

void install_close_sequence(GtkWidget* window, WebKitWebView* view) {
    // Lives until the process ends, like the window.
    auto* closing = new Closing{window, view};
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), closing);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), closing);
    g_unix_signal_add(SIGTERM, on_terminate, closing);
}

}  // namespace zumli::app
