// The whole command table of the app: every subsystem registers its commands here.
#pragma once

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

CommandTable build_command_table(const CoreConfig& config);

}  // namespace zumli
