#include "core/provision/provision_commands.h"

namespace zumli {

void register_provision_commands(CommandTable& table) { (void)table; }

}  // namespace zumli
