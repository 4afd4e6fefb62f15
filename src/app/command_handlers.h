#pragma once
// The handlers of the command table, grouped by component; each group lives in its own
// app/<group>_commands.cpp.

#include "app/command_table.h"

namespace trevalune::commands {

// basic_commands.cpp
Result<Json> app_version(AppHandle& app, const CommandArgs& args);
Result<Json> platform(AppHandle& app, const CommandArgs& args);
Result<Json> default_shell(AppHandle& app, const CommandArgs& args);
Result<Json> home_directory(AppHandle& app, const CommandArgs& args);

}  // namespace trevalune::commands
