#include "core/window/gtk/caret_blink.h"

#include <gtk/gtk.h>

namespace zumli::app {
namespace {

// A blink period no session reaches: the caret is drawn once and stays.
constexpr gint kSteadyBlinkTime = G_MAXINT;

struct CaretBlink {
    GtkSettings* settings = nullptr;
    gint blink_time = 1200;  // the desktop's period, in ms
    gint timeout = 10;       // seconds without typing before the caret stops blinking
    bool blinking = false;
    guint idle_timer = 0;
};

void set_blinking(CaretBlink* caret, bool on) {
    if (caret->blinking == on) return;
    caret->blinking = on;
    g_object_set(caret->settings, "gtk-cursor-blink-time", on ? caret->blink_time : kSteadyBlinkTime,
                 nullptr);
}

gboolean on_idle_timeout(gpointer data) {
    auto* caret = static_cast<CaretBlink*>(data);
    caret->idle_timer = 0;
    set_blinking(caret, false);
    return G_SOURCE_REMOVE;
}

// Typing or clicking: the caret blinks again (the change reaches the page before the event does) until
// `timeout` seconds pass without either.
gboolean on_activity(GtkWidget*, GdkEvent*, gpointer data) {
    auto* caret = static_cast<CaretBlink*>(data);
    set_blinking(caret, true);
    if (caret->idle_timer != 0) g_source_remove(caret->idle_timer);
    caret->idle_timer = g_timeout_add_seconds(static_cast<guint>(caret->timeout), on_idle_timeout, caret);
    return FALSE;  // the page still gets the event
}

}  // namespace

void stop_caret_blink_when_idle(WebKitWebView* view) {
    auto* caret = new CaretBlink();  // lives as long as the view, until the process ends
    caret->settings = gtk_settings_get_default();
    if (caret->settings == nullptr) return;
    gboolean blink = TRUE;
    g_object_get(caret->settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &caret->blink_time,
                 "gtk-cursor-blink-timeout", &caret->timeout, nullptr);
    caret->blinking = true;
    set_blinking(caret, false);
    // A desktop without blinking gets a steady caret the same way: WebKit's own non-blinking mode keeps
    // redrawing it. The change stays in this process's settings.
    if (!blink) g_object_set(caret->settings, "gtk-cursor-blink", TRUE, nullptr);
    if (!blink || caret->timeout <= 0) return;
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_activity), caret);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_activity), caret);
}

}  // namespace zumli::app
