// The page's door to the command table, carrying the texts of core/command/page_protocol.h. The page posts
// `{cmd, args}` as a JSON string to the `ipc` script handler and gets a promise; the bridge runs the command
// and settles the promise on the main thread. Channel messages are queued from any thread and handed to the
// page in batches through `window.__zumliDeliver([[channelId, seq, message], ...])`; every queued message is
// delivered before the call that produced it completes. A call may carry a page-chosen `call` number;
// `{cancel: <number>}` then cancels that call while it runs (and does nothing once it has completed). A
// cancelled call's promise is rejected with exactly `kCancelledText`, which the page tells apart from errors.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "core/command/command_table.h"

namespace zumli::app {

// Texts of the bridge's own failures (the command table has its own for unknown names and bad arguments, the
// page protocol its own for a malformed call).
inline constexpr const char* kForeignOriginText = "Accès refusé : cette page n'appartient pas à ZUMLI AI.";
inline constexpr const char* kUnreadableResultText =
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
