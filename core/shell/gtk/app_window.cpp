#include "core/shell/gtk/app_window.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/shell/gtk/asset_table.h"
#include "core/shell/gtk/bridge.h"

namespace zumli::app {
namespace {

constexpr const char* kNotFoundText = "Introuvable.";
constexpr const char* kPaintedLine = "zumli-ai: page painted";

struct App {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    AppOptions options;
    Bridge* bridge = nullptr;
    bool report_paint = false;
    gint64 opened_at = 0;  // monotonic microseconds, for the paint report
    gint64 committed_at = 0;
    gint64 loaded_at = 0;
    bool start_script = false;
    enum class Closing { open, saving, unloading, done } closing = Closing::open;
};

// --- the page's files under zumli://app/ ---

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    std::optional<Asset> asset;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
        const char* host = g_uri_get_host(uri);
        if (host != nullptr && std::strcmp(host, "app") == 0) asset = load_asset(g_uri_get_path(uri));
        g_uri_unref(uri);
    }
    const bool found = asset.has_value();
    const std::string type = found ? asset->content_type : "text/plain";
    auto* body = new std::string(found ? std::move(asset->bytes) : std::string(kNotFoundText));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
    const bool text = type.rfind("text/", 0) == 0 || type == "application/json" || type == "image/svg+xml";
    const std::string header_type = text ? type + "; charset=utf-8" : type;
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", header_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// --- navigation: the view stays on the app; outside links go to the user's browser ---

bool is_app_uri(const char* uri) {
    return uri != nullptr && g_str_has_prefix(uri, "zumli://app/");
}

void open_outside(const char* uri) {
    if (uri == nullptr) return;
    char* scheme = g_uri_parse_scheme(uri);
    const bool allowed = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                               g_ascii_strcasecmp(scheme, "https") == 0 ||
                                               g_ascii_strcasecmp(scheme, "mailto") == 0);
    g_free(scheme);
    if (!allowed) return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "zumli-ai: impossible d'ouvrir %s : %s\n", uri, error->message);
        g_error_free(error);
    }
}

const char* action_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = action_uri(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // about:blank and data: documents of frames are the page's own business only when they stay inside it;
    // a frame never needs them here, so everything else is refused.
    webkit_policy_decision_ignore(decision);
    open_outside(uri);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_outside(action_uri(action));
    return nullptr;  // the app never opens a second window
}

// --- debugging aids ---

// Runs the script once, at the start of the first document only (before any of the page's own scripts), so a
// test can seed storage or watch the page from its very first frame. Honoured with --automation only, where
// WebDriver may run scripts in the page anyway.
void add_start_script(App& app) {
    const std::string& script = app.options.start_script;
    if (script.empty()) return;
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(app.content, user_script);
    webkit_user_script_unref(user_script);
    app.start_script = true;
}

void on_painted(GObject* view, GAsyncResult* result, gpointer data) {
    const auto* app = static_cast<const App*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string detail;
    if (value != nullptr) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            detail = text;
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error != nullptr) {
        std::fprintf(stderr, "zumli-ai: page paint not observed: %s\n", error->message);
        g_error_free(error);
        return;
    }
    const auto since = [&](gint64 at) { return static_cast<long long>((at - app->opened_at) / 1000); };
    std::fprintf(
        stderr,
        "%s (after the window was made: page committed %lld ms, loaded %lld ms, painted %lld ms; %s)\n",
        kPaintedLine, since(app->committed_at), since(app->loaded_at), since(g_get_monotonic_time()),
        detail.c_str());
    std::fflush(stderr);
}

// Resolves once the page has put something in #root and two frames have been drawn since.
constexpr const char* kPaintProbe =
    "return new Promise((resolve) => {"
    "  const times = [Math.round(performance.now())];"
    "  const check = () => {"
    "    const root = document.getElementById('root');"
    "    if (root && root.childElementCount > 0) {"
    "      times.push(Math.round(performance.now()));"
    "      requestAnimationFrame(() => requestAnimationFrame(() => {"
    "        times.push(Math.round(performance.now()));"
    "        resolve('page clock: probe ' + times[0] + ' ms, content ' + times[1] + ' ms, painted ' + "
    "times[2] + ' ms');"
    "      }));"
    "    } else requestAnimationFrame(check);"
    "  };"
    "  check();"
    "});";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* app = static_cast<App*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        app->bridge->page_changed();
        if (app->committed_at == 0) app->committed_at = g_get_monotonic_time();
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (app->loaded_at == 0) app->loaded_at = g_get_monotonic_time();
    if (app->start_script) {
        // The first document only: a reload must see what the page itself stored.
        webkit_user_content_manager_remove_all_scripts(app->content);
        app->start_script = false;
    }
    if (app->report_paint) {
        app->report_paint = false;
        webkit_web_view_call_async_javascript_function(view, kPaintProbe, -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_painted, app);
    }
}

// --- automation (WebKitWebDriver) ---

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<App*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// --- window ---

void set_window_icon(GtkWindow* window) {
    const std::optional<Asset> symbol = load_asset("/zumli-symbol.png");
    if (!symbol) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(symbol->bytes.data()),
                                symbol->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

std::optional<std::string> make_folder(const char* path) {
    if (g_mkdir_with_parents(path, 0700) != 0) {
        const int code = errno;
        return std::string("impossible de créer le dossier ") + path + " : " + std::strerror(code);
    }
    return std::nullopt;
}

// Closing, in this order: the window disappears at once; the page may finish saving (it is offered
// `window.__zumliBeforeClose`, awaited for at most a few seconds, then its unload handlers run through
// webkit_web_view_try_close); then the window is destroyed and the process ends. Running commands are not
// waited for.
constexpr guint kCloseGraceMs = 5000;  // a page that does not let go is closed anyway
constexpr const char* kBeforeCloseProbe =
    "if (typeof window.__zumliBeforeClose === 'function') {"
    "  await Promise.race([Promise.resolve().then(() => window.__zumliBeforeClose()).catch(() => {}),"
    "                      new Promise((resolve) => setTimeout(resolve, 3000))]);"
    "}"
    "return true;";

void finish_closing(App* app) {
    if (app->closing == App::Closing::done) return;
    app->closing = App::Closing::done;
    gtk_widget_destroy(app->window);
}

gboolean on_close_grace_over(gpointer data) {
    finish_closing(static_cast<App*>(data));
    return G_SOURCE_REMOVE;
}

void on_page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
    auto* app = static_cast<App*>(data);
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value != nullptr) g_object_unref(value);
    if (app->closing != App::Closing::saving) return;
    app->closing = App::Closing::unloading;
    webkit_web_view_try_close(app->view);  // runs the page's unload handlers, then emits "close"
}

void begin_closing(App* app) {
    if (app->closing != App::Closing::open) return;
    app->closing = App::Closing::saving;
    gtk_widget_hide(app->window);
    g_timeout_add(kCloseGraceMs, on_close_grace_over, app);
    webkit_web_view_call_async_javascript_function(app->view, kBeforeCloseProbe, -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_page_ready_to_close, app);
}

// The user closed the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    begin_closing(static_cast<App*>(data));
    return TRUE;  // destroyed once the page is done
}

// The session is ending (SIGTERM, e.g. at log-out): the same steps as a click on the close button.
gboolean on_terminate(gpointer data) {
    begin_closing(static_cast<App*>(data));
    return G_SOURCE_CONTINUE;
}

// The view is closing: after its unload handlers (our own try_close), or on its own (WebDriver ending its
// session), when the page is already gone.
void on_view_close(WebKitWebView*, gpointer data) {
    finish_closing(static_cast<App*>(data));
}

void on_destroy(GtkWidget*, gpointer data) {
    static_cast<App*>(data)->bridge->close();
    gtk_main_quit();
}

}  // namespace

std::optional<std::string> open_app_window(const CommandTable& table, AppOptions moved_options) {
    // Lives until the process ends: nothing of the window is torn down before exit.
    auto* app = new App();
    app->options = std::move(moved_options);
    const AppOptions& options = app->options;
    app->report_paint = options.report_paint;
    app->opened_at = g_get_monotonic_time();

    // The page's storage (local storage, indexed database) survives restarts in the user's data folder.
    gchar* data_dir = g_strdup(options.data_folder.c_str());
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "zumli-ai", nullptr);
    std::optional<std::string> failure = make_folder(data_dir);
    if (!failure) failure = make_folder(cache_dir);
    if (failure) {
        g_free(data_dir);
        g_free(cache_dir);
        return failure;
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "zumli", serve_page_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zumli");
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), app);
    }

    app->content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // One simple page: drawing it without the GPU compositor starts about four times faster and takes a third
    // less memory (no GL contexts in the web process), and its few animations are small.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    app->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", app->content, "settings",
        settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);

    app->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(app->window);
    gtk_window_set_title(window, kProductName);
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    gtk_widget_set_size_request(app->window, kMinimumWidth, kMinimumHeight);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_window_icon(window);

    app->bridge = new Bridge(app->view, window, table, options.command_log);
    app->bridge->attach(app->content);
    if (options.automation) add_start_script(*app);

    g_signal_connect(app->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(app->view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(app->view, "load-changed", G_CALLBACK(on_load_changed), app);
    g_signal_connect(app->view, "close", G_CALLBACK(on_view_close), app);
    g_signal_connect(app->window, "delete-event", G_CALLBACK(on_delete), app);
    g_unix_signal_add(SIGTERM, on_terminate, app);
    g_signal_connect(app->window, "destroy", G_CALLBACK(on_destroy), app);

    gtk_container_add(GTK_CONTAINER(app->window), GTK_WIDGET(app->view));
    webkit_web_view_load_uri(app->view, kPageUri);
    gtk_widget_show_all(app->window);
    gtk_widget_grab_focus(GTK_WIDGET(app->view));
    return std::nullopt;
}

}  // namespace zumli::app
