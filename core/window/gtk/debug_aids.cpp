#include "core/window/gtk/debug_aids.h"

#include <cstdio>
#include <string>

namespace zumli::app {
namespace {

constexpr const char* kPaintedLine = "zumli-ai: page painted";

// Started when the document is committed, before its parsing: resolves once #root has content, the
// stylesheets and pictures it needs have loaded, and two frames have been drawn since. Content written in
// the document itself counts as soon as it is painted, without waiting for the page's script.
constexpr const char* kPaintProbe =
    "return new Promise((resolve) => {"
    "  const times = [Math.round(performance.now())];"
    "  const loaded = () =>"
    "    [...document.querySelectorAll('link[rel=stylesheet]')].every((link) => link.sheet !== null) &&"
    "    [...document.images].every((image) => image.complete);"
    "  const check = () => {"
    "    const root = document.getElementById('root');"
    "    if (root && root.childElementCount > 0 && loaded()) {"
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

constexpr const char* kTextLine = "zumli-ai: page text: ";
// Bounded like everything else the page could grow: a page that changes without end stops being reported.
constexpr int kTextReports = 200;
constexpr std::size_t kTextBytes = 2000;

// Resolves with the document's visible text, spaces collapsed, once it is not empty and differs from
// `previous`: what a person sees change, the static first frame included, without knowing the page's parts.
constexpr const char* kTextProbe =
    "return new Promise((resolve) => {"
    "  const read = () => (document.body ? document.body.innerText.replace(/\\s+/g, ' ').trim() : '');"
    "  let observer = null;"
    "  const check = () => {"
    "    const now = read();"
    "    if (now === '' || now === previous) return false;"
    "    if (observer) observer.disconnect();"
    "    resolve(now);"
    "    return true;"
    "  };"
    "  if (check()) return;"
    "  let queued = false;"
    "  observer = new MutationObserver(() => {"
    "    if (queued) return;"
    "    queued = true;"
    "    requestAnimationFrame(() => { queued = false; check(); });"
    "  });"
    "  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });"
    "});";

// `text` cut to at most `bytes` bytes, at the start of a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes) + "…";
}

}  // namespace

DebugAids::DebugAids(const AppOptions& options, gint64 opened_at)
    : options_(options),
      report_paint_(options.report_paint),
      report_text_(options.report_text),
      opened_at_(opened_at) {}

void DebugAids::watch_text() {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "previous", g_variant_new_string(last_text_.c_str()));
    webkit_web_view_call_async_javascript_function(view_, kTextProbe, -1, g_variant_builder_end(&arguments),
                                                   nullptr, nullptr, nullptr, on_text, this);
}

void DebugAids::on_text(GObject* view, GAsyncResult* result, gpointer data) {
    auto* aids = static_cast<DebugAids*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error != nullptr || value == nullptr || !jsc_value_is_string(value)) {
        std::fprintf(stderr, "zumli-ai: page text no longer observed: %s\n",
                     error != nullptr ? error->message : "not a text");
        std::fflush(stderr);
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    aids->last_text_ = text;
    std::fprintf(stderr, "%s%s\n", kTextLine, cut_utf8(aids->last_text_, kTextBytes).c_str());
    std::fflush(stderr);
    if (++aids->text_reports_ < kTextReports) aids->watch_text();
}

void DebugAids::prepare_context(WebKitWebContext* context) {
    if (!options_.automation) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
}

void DebugAids::attach(WebKitWebView* view, WebKitUserContentManager* content) {
    view_ = view;
    content_ = content;
    // Runs the script once, at the start of the first document only (before any of the page's own scripts),
    // so a test can seed storage or watch the page from its very first frame. Honoured with automation only,
    // where WebDriver may run scripts in the page anyway.
    if (options_.automation && !options_.start_script.empty()) {
        WebKitUserScript* user_script =
            webkit_user_script_new(options_.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
        start_script_ = true;
    }
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

WebKitWebView* DebugAids::on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<DebugAids*>(data)->view_;
}

void DebugAids::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void DebugAids::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* aids = static_cast<DebugAids*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && aids->committed_at_ == 0) {
        aids->committed_at_ = g_get_monotonic_time();
        if (aids->report_paint_) {
            aids->report_paint_ = false;
            webkit_web_view_call_async_javascript_function(view, kPaintProbe, -1, nullptr, nullptr, nullptr,
                                                           nullptr, on_painted, aids);
        }
        if (aids->report_text_) {
            aids->report_text_ = false;
            aids->watch_text();
        }
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (aids->loaded_at_ == 0) aids->loaded_at_ = g_get_monotonic_time();
    if (aids->start_script_) {
        // The first document only: a reload must see what the page itself stored.
        webkit_user_content_manager_remove_all_scripts(aids->content_);
        aids->start_script_ = false;
    }
}

void DebugAids::on_painted(GObject* view, GAsyncResult* result, gpointer data) {
    const auto* aids = static_cast<const DebugAids*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string detail;
    if (value != nullptr && jsc_value_is_string(value)) {
        g_autofree char* text = jsc_value_to_string(value);
        detail = text;
    }
    if (error != nullptr) {
        std::fprintf(stderr, "zumli-ai: page paint not observed: %s\n", error->message);
        return;
    }
    const auto since = [&](gint64 at) { return static_cast<long long>((at - aids->opened_at_) / 1000); };
    // The document's own content can be painted before it has finished loading.
    const std::string loaded = aids->loaded_at_ == 0
                                   ? "not loaded yet"
                                   : "loaded " + std::to_string(since(aids->loaded_at_)) + " ms";
    std::fprintf(stderr, "%s (after the window was made: page committed %lld ms, %s, painted %lld ms; %s)\n",
                 kPaintedLine, since(aids->committed_at_), loaded.c_str(), since(g_get_monotonic_time()),
                 detail.c_str());
    std::fflush(stderr);
}

}  // namespace zumli::app
