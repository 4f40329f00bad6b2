/*
 * Registers the window's two dialog commands in the given table as deferred commands, each with
 * its argument names and kinds, moving the caller's bodies into the table.
 */
#include "core/command/window_commands.h"

namespace zumli {

void add_window_commands(CommandTable& table, WindowCommandBodies bodies) {
    table.add(kDialogCommand,
              {CommandKind::deferred, {{"options", ArgKind::any_json}}, {}, std::move(bodies.open_dialog)});
    table.add(kSaveDialogCommand, {CommandKind::deferred,
                                   {{"options", ArgKind::any_json}, {"contents", ArgKind::string}},
                                   {},
                                   std::move(bodies.save_dialog)});
}

}  // namespace zumli
