// The commands the window itself serves (its native dialogs), beside the core's table. Their names and
// arguments are part of the page–core contract, so they are declared here, without GTK: the window registers
// them with its own bodies, and the contract's tests read their shapes.
#pragma once

#include "core/command/command_table.h"

namespace zumli {

inline constexpr const char* kDialogCommand = "plugin:dialog|open";
inline constexpr const char* kSaveDialogCommand = "plugin:dialog|save";

struct WindowCommandBodies {
    // `plugin:dialog|open` {options}: a file or folder chooser.
    DeferredBody open_dialog;
    // `plugin:dialog|save` {options, contents}: the save dialog, which writes `contents` to the chosen file.
    DeferredBody save_dialog;
};

// Adds the window's commands to `table`, each with its arguments, running the given bodies.
void add_window_commands(CommandTable& table, WindowCommandBodies bodies);

}  // namespace zumli
