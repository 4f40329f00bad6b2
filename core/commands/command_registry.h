// The whole command table of the app: every subsystem registers its commands here.
#pragma once

#include "core/common/core_config.h"
#include "core/command/command_table.h"

namespace zumli {

CommandTable build_command_table(const CoreConfig& config);

}  // namespace zumli
