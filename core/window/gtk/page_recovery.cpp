#include "core/window/gtk/page_recovery.h"

#include <cstdio>
#include <deque>

namespace zumli::app {
namespace {

constexpr gint64 kReopenWindowUs = 60 * G_USEC_PER_SEC;
constexpr std::size_t kReopensPerWindow = 3;

struct Recovery {
    std::deque<gint64> reopened_at;  // monotonic times of the recent reopenings
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        default:
            return "was ended";
    }
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // Our own request to end it (closing) is not a failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* recovery = static_cast<Recovery*>(data);
    const gint64 now = g_get_monotonic_time();
    while (!recovery->reopened_at.empty() && now - recovery->reopened_at.front() > kReopenWindowUs)
        recovery->reopened_at.pop_front();
    if (recovery->reopened_at.size() >= kReopensPerWindow) {
        std::fprintf(stderr, "zumli-ai: the page %s again; it is not reopened any more\n",
                     reason_text(reason));
        return;
    }
    recovery->reopened_at.push_back(now);
    std::fprintf(stderr, "zumli-ai: the page %s; reopening it\n", reason_text(reason));
    webkit_web_view_load_uri(view, kReopenedPageUri);
}

}  // namespace

void reopen_page_after_crash(WebKitWebView* view) {
    // Lives as long as the window, that is until the process ends.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), new Recovery());
}

}  // namespace zumli::app
