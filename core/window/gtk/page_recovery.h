// A page whose web process died (a crash, or the system's memory limit) is opened again in the same window,
// told that it was reopened, instead of leaving a blank window. The conversations are the page's saved
// storage, so nothing the page had saved is lost.
#pragma once

#include <webkit2/webkit2.h>

namespace zumli::app {

// Where the page is sent after its process died: the page reads `reprise` and says so in French.
inline constexpr const char* kReopenedPageUri = "zumli://app/index.html?reprise=1";

// Watches `view` for its web process ending and reopens the page, a few times a minute at most (a page that
// dies as it starts is not reopened forever).
void reopen_page_after_crash(WebKitWebView* view);

}  // namespace zumli::app
