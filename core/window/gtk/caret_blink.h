// The text caret stops blinking after a while without typing, as in GTK's own text fields. WebKitGTK blinks
// a focused field's caret for as long as it has the focus (it ignores gtk-cursor-blink-timeout), redrawing
// the window twice a second on the processor the engine needs; it does follow gtk-cursor-blink-time, so the
// blink's period is made longer than any session while the user is not typing, and given back on a key or
// a click in the page.
#pragma once

#include <webkit2/webkit2.h>

namespace zumli::app {

// Follows typing in `view`, which must live until the process ends, with the desktop's blink settings.
void stop_caret_blink_when_idle(WebKitWebView* view);

}  // namespace zumli::app
