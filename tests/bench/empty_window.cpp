// zumli-empty-window: the floor the app's start-up and memory are compared with. A GTK window holding a
// WebKit view set up as the app's (own data folders, the zumli:// scheme, document-viewer cache, same
// settings and drawing policy, same size), showing a tiny page of one line. With ZUMLI_DEBUG_REPORT_PAINT set
// it prints the same "page painted" line as the app once the page has content and two frames were drawn
// since, so the benchmarks time both the same way. It runs until it is closed or gets SIGTERM.
//
//   zumli-empty-window [--gl never|always]   (the drawing policy; the app's own choice when absent)
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Vide</title></head>"
    "<body><div id=\"root\"><p>Bonjour</p></div></body></html>";
constexpr const char* kPaintedLine = "zumli-ai: page painted";

// Started when the document is committed: resolves once #root has content, its stylesheets and pictures
// have loaded, and two frames have been drawn since (the app's probe).
constexpr const char* kPaintProbe =
    "return new Promise((resolve) => {"
    "  const loaded = () =>"
    "    [...document.querySelectorAll('link[rel=stylesheet]')].every((link) => link.sheet !== null) &&"
    "    [...document.images].every((image) => image.complete);"
    "  const check = () => {"
    "    const root = document.getElementById('root');"
    "    if (root && root.childElementCount > 0 && loaded()) {"
    "      requestAnimationFrame(() => requestAnimationFrame(() => resolve('')));"
    "    } else requestAnimationFrame(check);"
    "  };"
    "  check();"
    "});";

bool report_paint = false;
// When the window was made and the page committed, for the painted line's details.
gint64 made_at = 0;
gint64 committed_at = 0;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
        std::fprintf(stderr, "zumli-empty-window: paint not observed: %s\n", error->message);
        g_error_free(error);
        return;
    }
    std::fprintf(stderr, "%s (after the window was made: page committed %lld ms, painted %lld ms)\n",
                 kPaintedLine, static_cast<long long>((committed_at - made_at) / 1000),
                 static_cast<long long>((g_get_monotonic_time() - made_at) / 1000));
    std::fflush(stderr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED || !report_paint) return;
    report_paint = false;
    committed_at = g_get_monotonic_time();
    webkit_web_view_call_async_javascript_function(view, kPaintProbe, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_painted, nullptr);
}

gboolean on_terminate(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* gl = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--gl") == 0) gl = argv[i + 1];
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "zumli-empty-window: no display\n");
        return 1;
    }
    report_paint = std::getenv("ZUMLI_DEBUG_REPORT_PAINT") != nullptr;
    made_at = g_get_monotonic_time();

    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "zumli-empty-window", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "zumli-empty-window", nullptr);
    g_mkdir_with_parents(data_dir, 0700);
    g_mkdir_with_parents(cache_dir, 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "zumli", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "zumli");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    const bool always = gl != nullptr && std::strcmp(gl, "always") == 0;
    webkit_settings_set_hardware_acceleration_policy(
        settings,
        always ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content, "settings", settings, nullptr));
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vide");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, on_terminate, nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "zumli://app/index.html");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    std::fflush(stderr);
    std::_Exit(0);
}
