// The page's commands over the desktop's secret store: is a Secret Service there, keep, read and remove a
// secret. The page's names live in a namespace of their own, so the page never reads a secret the core keeps
// for itself (an engine's API key).
#pragma once

#include <string>
#include <string_view>

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

// The secret-store name under which a name given by the page is kept.
std::string page_secret_name(std::string_view name);

void register_secret_commands(CommandTable& table, const CoreConfig& config);

}  // namespace zumli
