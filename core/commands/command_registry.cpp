#include "core/commands/command_registry.h"

#include "core/engine/engine_commands.h"
#include "core/provision/provision_commands.h"
#include "core/provision/settings_commands.h"
#include "core/secrets/secret_commands.h"
#include "core/workspace/workspace_commands.h"

namespace zumli {

CommandTable build_command_table(const CoreConfig& config) {
    CommandTable table;
    register_engine_commands(table, config);
    register_provision_commands(table, config);
    register_settings_commands(table, config);
    register_secret_commands(table, config);
    register_workspace_commands(table, config);
    return table;
}

}  // namespace zumli
