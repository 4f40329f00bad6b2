// The dialogs the page opens through the command table. They run on the window's thread and answer once the
// user has chosen, without holding up the window meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "core/command/command_table.h"
#include "core/command/window_commands.h"

namespace zumli::app {

inline constexpr const char* kDefaultDialogTitle = "Choisir un dossier";

// `plugin:dialog|open` {options: {title?, directory?, multiple?}}: a file or folder chooser, modal to the
// window `parent` gives at the time of the call. Completes with the chosen path (a list of paths with
// `multiple`), or null when the user cancels.
// `plugin:dialog|save` {options, contents}: the save dialog of save_dialog.h, which writes `contents` to the
// file the user chooses.
void register_dialog_commands(CommandTable& table, std::function<GtkWindow*()> parent);

}  // namespace zumli::app
