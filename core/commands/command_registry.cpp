#include "core/commands/command_registry.h"

#include "core/engine/engine_address.h"
#include "core/engine/engine_commands.h"
#include "core/provision/provision_commands.h"
#include "core/provision/settings_commands.h"
#include "core/workspace/workspace_commands.h"

namespace zumli {

CommandTable build_command_table(const CoreConfig& start_config) {
    // One live engine choice for every command, so that saving the settings switches them all at once.
    const CoreConfig config = with_engine_choice(start_config);
    CommandTable table;
    register_engine_commands(table, config);
    register_provision_commands(table, config);
    register_settings_commands(table, config);
    register_workspace_commands(table, config);
    return table;
}

}  // namespace zumli
