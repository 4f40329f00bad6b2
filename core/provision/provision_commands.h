// Registers the provision commands in the app's command table.
#pragma once

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

void register_provision_commands(CommandTable& table, const CoreConfig& config);

}  // namespace zumli
