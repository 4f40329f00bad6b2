// Aids for tests and benchmarks, which the page cannot switch on: WebDriver automation, a script run at the
// start of the first document, one line on standard error once the page is painted, and one each time the
// text it shows changes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "core/window/gtk/app_window.h"

namespace zumli::app {

class DebugAids {
  public:
    // `opened_at`: when the window began to be made (monotonic microseconds), the origin of the paint report.
    DebugAids(const AppOptions& options, gint64 opened_at);

    // Before the view exists: lets WebKitWebDriver drive the window when `options.automation` is set.
    void prepare_context(WebKitWebContext* context);
    // Once the view exists. Both must live until the process ends, as must this object.
    void attach(WebKitWebView* view, WebKitUserContentManager* content);

  private:
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_painted(GObject* view, GAsyncResult* result, gpointer data);
    static void on_text(GObject* view, GAsyncResult* result, gpointer data);
    void watch_text();

    const AppOptions& options_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool report_paint_ = false;
    bool start_script_ = false;
    bool report_text_ = false;
    int text_reports_ = 0;
    std::string last_text_;  // the text last reported
    gint64 opened_at_ = 0;   // monotonic microseconds, for the paint report
    gint64 committed_at_ = 0;
    gint64 loaded_at_ = 0;
};

}  // namespace zumli::app
