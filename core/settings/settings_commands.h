// The commands of the settings panel and the model picker: read and change the settings file, test an engine
// address, list the engine's models, open one of the app's folders in the file manager.
#pragma once

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

void register_settings_commands(CommandTable& table, const CoreConfig& config);

}  // namespace zumli
