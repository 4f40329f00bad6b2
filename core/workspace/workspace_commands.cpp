#include "core/workspace/workspace_commands.h"

namespace zumli {

void register_workspace_commands(CommandTable& table) { (void)table; }

}  // namespace zumli
