// The commands of the settings panel: read and change the settings file (and with it the engine in use), open
// one of the app's folders in the file manager. Testing an address and listing models are the engine's.
#pragma once

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

void register_settings_commands(CommandTable& table, const CoreConfig& config);

}  // namespace zumli
