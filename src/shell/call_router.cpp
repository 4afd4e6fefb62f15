/*
 * Sends a page call to a plugin or to the program's dispatcher, chosen by the prefix of its name.
 * Either way the caller is checked before the command runs, and the responder travels with the
 * call to whoever answers it.
 */
#include "shell/call_router.h"

#include "app/panic_guard.h"
#include "shell/app_origin.h"
#include "shell/grants.h"

namespace trevalune::shell {

void CallRouter::route(PageCall call, const CallSource& source, Responder responder) {
    if (call.cmd.starts_with("plugin:")) {
        route_plugin(call, source, std::move(responder));
        return;
    }
    // The program's own commands need no grant, but they too are only for our own page.
    if (source.origin != kAppOrigin) {
        std::move(responder).reject(not_allowed_text(call.cmd));
        return;
    }
    CommandCall command{std::move(call.cmd), std::move(call.args), std::move(responder)};
    m_dispatcher(m_app, command);
}

void CallRouter::route_plugin(PageCall& call, const CallSource& source, Responder responder) {
    const auto name = split_plugin_command(call.cmd);
    // A malformed name such as "plugin:dialog" has no area to look up and gets the same refusal as
    // one without a grant.
    if (!name || !is_granted(m_grants, call.cmd, source.window_label, source.origin == kAppOrigin)) {
        std::move(responder).reject(not_allowed_text(call.cmd));
        return;
    }
    Plugin* plugin = plugin_for(name->area);
    bool taken = false;
    const auto panicked = catch_panic([&] {
        const CommandArgs args(name->command, call.args);
        taken = plugin && plugin->handle(name->command, args, responder);
    });
    // A plugin's fault ends that call only, as with the program's own commands.
    if (panicked) {
        // The plugin may have answered before it panicked, and a second answer must not follow.
        if (!responder.answered()) std::move(responder).reject(command_panicked_text(call.cmd, *panicked));
        return;
    }
    // Covers both an area without a plugin and a plugin that does not know the command.
    if (!taken) std::move(responder).reject(command_not_found_text(call.cmd));
}

Plugin* CallRouter::plugin_for(std::string_view area) const {
    for (Plugin* plugin : m_plugins)
        if (plugin->area() == area) return plugin;
    return nullptr;
}

}  // namespace trevalune::shell
