#include "core/commands/command_registry.h"

#include "core/documents/document_commands.h"
#include "core/engine/engine_commands.h"
#include "core/provision/provision_commands.h"
#include "core/secrets/password_key.h"
#include "core/secrets/secret_commands.h"
#include "core/settings/engine_address.h"
#include "core/settings/settings_commands.h"
#include "core/settings/settings_file.h"
#include "core/workspace/workspace_commands.h"

namespace zumli {

CommandTable build_command_table(const CoreConfig& start_config) {
    // One live engine choice for every command, so that saving the settings switches them all at once.
    const CoreConfig config = with_engine_choice(start_config);
    CommandTable table;
    register_document_commands(table, config);
    register_engine_commands(table, config);
    register_provision_commands(table, config);
    register_settings_commands(table, config);
    register_secret_commands(table, config);
    register_password_commands(table);
    // The user's choices for the model's commands are read from the settings file for each command, so a
    // change in the panel applies to the next one.
    register_workspace_commands(table, config, [file = config.settings_file, guard = config.settings_guard] {
        CommandPreferences preferences;
        if (!file) return preferences;
        const Settings settings = load_settings(*file, guard.get()).settings;
        preferences.readable = settings.command_readable;
        preferences.web = settings.command_web;
        return preferences;
    });
    return table;
}

}  // namespace zumli
