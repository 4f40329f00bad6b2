/*
 * Builds the app's single window. It creates the data and cache folders, a WebKit context with its
 * own data manager and the page scheme, a view with restricted settings, and a GTK window around
 * that view. It then wires the bridge and the window's aids before loading kPageUri. A folder
 * failure returns its reason before any widget exists; after that, nothing is torn down. Each page
 * commit resets the bridge, and destroying the window closes the bridge and ends the GTK main
 * loop.
 */
#include "core/window/gtk/app_window.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>

#include "core/window/gtk/asset_table.h"
#include "core/window/gtk/bridge.h"
#include "core/window/gtk/caret_blink.h"
#include "core/window/gtk/close_sequence.h"
#include "core/window/gtk/debug_aids.h"
#include "core/window/gtk/navigation_lock.h"
#include "core/window/gtk/page_recovery.h"
#include "core/window/gtk/page_scheme.h"

namespace zumli::app {
namespace {

// This is the user data of the signal handlers, so it must outlive every connection; it is never
// freed.
struct App {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    AppOptions options;
    Bridge* bridge = nullptr;
};

GtkWindow* main_window = nullptr;  // main thread only

// Only the commit matters: by then the new document has replaced the old one, so the bridge
// cancels the old page's calls and drops what was queued for it.
void on_page_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<App*>(data)->bridge->page_changed();
}

void set_window_icon(GtkWindow* window) {
    const std::optional<Asset> symbol = load_asset("/zumli-symbol.png");
    if (!symbol) return;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    // Both write and close must succeed before the pixbuf is complete; after a failed write the
    // loader is still closed. Any failure leaves the window without an icon rather than failing
    // the window.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(symbol->bytes.data()),
                                symbol->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
}

std::optional<std::string> make_folder(const char* path) {
    if (g_mkdir_with_parents(path, 0700) != 0) {
        // errno is copied at once, before building the message could change it.
        const int code = errno;
        return std::string("impossible de créer le dossier ") + path + " : " + std::strerror(code);
    }
    return std::nullopt;
}

void on_destroy(GtkWidget*, gpointer data) {
    // The bridge is closed first, so no delivery reaches a view that is going away.
    static_cast<App*>(data)->bridge->close();
    gtk_main_quit();
}

}  // namespace

std::optional<std::string> open_app_window(const CommandTable& table, AppOptions moved_options) {
    // Lives until the process ends: nothing of the window is torn down before exit.
    auto* app = new App();
    app->options = std::move(moved_options);
    const AppOptions& options = app->options;
    auto* aids = new DebugAids(options, g_get_monotonic_time());

    // The page's storage (local storage, indexed database) survives restarts in the user's data folder.
    const std::string data_dir = options.data_folder.string();
    g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "zumli-ai", nullptr);
    // The cache folder is tried only once the data folder exists; both get mode 0700 and are
    // created with their parents.
    std::optional<std::string> failure = make_folder(data_dir.c_str());
    if (!failure) failure = make_folder(cache_dir);
    if (failure) return failure;
    g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context);
    aids->prepare_context(context);

    app->content = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page can neither open windows by itself nor show the inspector.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Without a graphics processor the compositor's GL is drawn in software, on the processor the engine
    // needs: slower to start, heavier in memory and dearer per frame than drawing the page directly.
    webkit_settings_set_hardware_acceleration_policy(
        settings, options.gpu_drawing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    app->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", app->content, "settings",
        settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));

    app->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(app->window);
    main_window = window;
    gtk_window_set_title(window, kProductName);
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    gtk_widget_set_size_request(app->window, kMinimumWidth, kMinimumHeight);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_window_icon(window);

    // Attached before the page loads, so the `ipc` handler exists when the first document posts.
    app->bridge = new Bridge(app->view, table, options.command_log);
    app->bridge->attach(app->content);

    lock_navigation(app->view);
    // Connected before the load, so the first commit also reaches the bridge.
    g_signal_connect(app->view, "load-changed", G_CALLBACK(on_page_committed), app);
    aids->attach(app->view, app->content);
    install_close_sequence(app->window, app->view);
    reopen_page_after_crash(app->view);
    stop_caret_blink_when_idle(app->view);
    g_signal_connect(app->window, "destroy", G_CALLBACK(on_destroy), app);

    gtk_container_add(GTK_CONTAINER(app->window), GTK_WIDGET(app->view));
    // The page loads only after every handler and aid is attached, so none of them misses the
    // first document's events.
    webkit_web_view_load_uri(app->view, kPageUri);
    gtk_widget_show_all(app->window);
    gtk_widget_grab_focus(GTK_WIDGET(app->view));
    return std::nullopt;
}

GtkWindow* app_main_window() {
    return main_window;
}

}  // namespace zumli::app
