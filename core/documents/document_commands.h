// The document commands of the command table: a file handed over in pieces, then read with progress.
#pragma once

#include "core/command/command_table.h"
#include "core/common/core_config.h"

namespace zumli {

void register_document_commands(CommandTable& table, const CoreConfig& config);

}  // namespace zumli
