#pragma once
// Who may call which plugin or core command: the grant table compiled from capabilities/.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app_context.h"

namespace trevalune::shell {

// "plugin:" + area + "|" + command, split; nullopt for any other form.
struct PluginCommandName {
    std::string_view area;
    std::string_view command;
};
std::optional<PluginCommandName> split_plugin_command(std::string_view name);

// A window-label pattern: "*" matches any run of characters, "?" any one; the rest literally.
bool window_label_matches(std::string_view pattern, std::string_view label);

// True when `grants` holds `name` for a window labelled `window_label`, called by a page of our
// own origin or, for a table that is not local-only, of any origin.
bool is_granted(const GrantTable& grants, std::string_view name, std::string_view window_label, bool own_origin);

// "Command {name} not allowed by ACL"
std::string not_allowed_text(std::string_view name);

}  // namespace trevalune::shell
