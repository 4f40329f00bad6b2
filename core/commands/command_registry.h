// The whole command table of the app: every subsystem registers its commands here.
#pragma once

#include "core/shell/command_table.h"

namespace zumli {

CommandTable build_command_table();

}  // namespace zumli
