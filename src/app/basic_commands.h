#pragma once
// The commands that answer what the program and the system are: none reads a key.

#include "app/command_table.h"

namespace trevalune::commands {

Result<Json> app_version(AppHandle& app, NoArgs args);
Result<Json> platform(AppHandle& app, NoArgs args);
Result<Json> default_shell(AppHandle& app, NoArgs args);
Result<Json> home_directory(AppHandle& app, NoArgs args);

}  // namespace trevalune::commands
