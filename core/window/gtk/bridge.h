// The page's door to the command table, carrying the texts of core/command/page_protocol.h. The page posts
// `{cmd, args, call}` as a JSON string to the `ipc` script handler; the bridge runs the command. Channel
// messages are queued from any thread, completions on the main thread, and both are handed to the page in
// batches through `window.__zumliDeliver(entries, completions)` (core/command/page_protocol.h); every message
// of a call is delivered before its completion. `{cancel: <number>}` cancels that call while it runs (and
// does nothing once it has completed); a cancelled call completes with exactly `kCancelledText`, which the
// page tells apart from errors. No JavaScript value is ever built in this process for the page: WebKit
// serialises such values outside their context's lock, which crashed the window under several large results.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "core/command/command_table.h"

namespace zumli::app {

// Texts of the bridge's own failures (the command table has its own for unknown names and bad arguments, the
// page protocol its own for a malformed call).
inline constexpr const char* kForeignOriginText = "Accès refusé : cette page n'appartient pas à ZUMLI AI.";
inline constexpr const char* kUndeliveredText =
    "Le résultat de la commande n'a pas pu être transmis à la page.";

struct BridgeState;

class Bridge {
  public:
    // `command_log`: when not empty, a file to which the name of every call is appended (a debugging aid the
    // page cannot switch on).
    Bridge(WebKitWebView* view, const CommandTable& table, std::string command_log);

    // Registers the `ipc` handler on the view's content manager.
    void attach(WebKitUserContentManager* manager);

    // A new document has replaced the previous one: its channels and pending calls go nowhere any more.
    void page_changed();

    // The window is going away: nothing more is delivered.
    void close();

  private:
    std::shared_ptr<BridgeState> state_;
};

}  // namespace zumli::app
