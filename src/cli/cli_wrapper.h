#pragma once
// The one way the Corventis CLI is started for a non-interactive run: /bin/sh with one fixed script
// that rebuilds the CLI's argv from environment variables and execs the CLI. The CLI's path and
// arguments are never part of any command line or script text.

#include <span>
#include <string>
#include <string_view>

#include "cli/process_command.h"

namespace trevalune::cli {

inline constexpr std::string_view kCliExecutableVariable = "CORVENTIS_TREVALUNE_CLI_EXECUTABLE";
inline constexpr std::string_view kCliArgumentCountVariable = "CORVENTIS_TREVALUNE_CLI_ARGUMENT_COUNT";
inline constexpr std::string_view kCliArgumentVariablePrefix = "CORVENTIS_TREVALUNE_CLI_ARGUMENT_";

// Which product and surface call the CLI; set with these values on every wrapper run, in this order.
inline constexpr std::pair<std::string_view, std::string_view> kCliContextVariables[] = {
    {"CORVENTIS_SOURCE_PRODUCT_ID", "corventis-trevalune"},
    {"CORVENTIS_ACTIVE_APPLICATION_ID", "trevalune-agent-chat"},
    {"CORVENTIS_ACTIVE_SURFACE_ID", "agent-chat"},
    {"CORVENTIS_WORKSPACE_KIND", "desktop-development-workspace"},
    {"CORVENTIS_CAPABILITY_CATALOG_VERSION", "2026.08.03.1"},
    {"CORVENTIS_CAPABILITY_SCOPE_ID", "trevalune.developer"},
};

// The wrapper's script. Values only ever reach it as variable expansions inside double quotes;
// the one eval splices nothing but the decimal index it counts itself. A count that is not a
// decimal number ends the shell with 126; a tool path beginning with "-" is run as "./{path}" so
// exec cannot take it for an option; a CLI that cannot be executed ends it with exec's 126 or 127.
inline constexpr std::string_view kCliWrapperScript =
    "tool=$CORVENTIS_TREVALUNE_CLI_EXECUTABLE; count=$CORVENTIS_TREVALUNE_CLI_ARGUMENT_COUNT; "
    "case $count in \"\"|*[!0-9]*) exit 126;; esac; case $tool in -*) tool=./$tool;; esac; "
    "set --; i=0; while [ \"$i\" -lt \"$count\" ]; do "
    "eval \"set -- \\\"\\$@\\\" \\\"\\${CORVENTIS_TREVALUNE_CLI_ARGUMENT_$i}\\\"\"; i=$((i + 1)); done; "
    "exec \"$tool\" \"$@\"";

// /bin/sh -c {script}, with the tool, the argument count, each argument and the six context
// variables as environment additions, in that order. The caller may still add a working
// directory and more variables before handing it to the supervised runner.
ProcessCommand build_cli_command(std::string_view tool, std::span<const std::string> args);

}  // namespace trevalune::cli
