#include "core/engine/engine_commands.h"

namespace zumli {

void register_engine_commands(CommandTable& table) { (void)table; }

}  // namespace zumli
