#include "core/window/gtk/navigation_lock.h"

#include <cstdio>

namespace zumli::app {
namespace {

bool is_app_uri(const char* uri) {
    return uri != nullptr && g_str_has_prefix(uri, "zumli://app/");
}

void open_outside(const char* uri) {
    if (uri == nullptr) return;
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    const bool allowed = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                               g_ascii_strcasecmp(scheme, "https") == 0 ||
                                               g_ascii_strcasecmp(scheme, "mailto") == 0);
    if (!allowed) return;
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "zumli-ai: impossible d'ouvrir %s : %s\n", uri, error->message);
    }
}

const char* action_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Responses are always used. Only the requests that lead to them are filtered here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = action_uri(action);
    // Only plain navigations pass. A new-window action for an app URI is ignored, and open_outside
    // then drops it because its scheme is zumli.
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
    // Returning null means no view is created; the link reaches only open_outside.
    return nullptr;
}

}  // namespace

void lock_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace zumli::app
