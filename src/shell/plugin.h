#pragma once
// A plugin is one command area of the shell ("dialog", "shell", "store", the core "event"): its
// wire names are "plugin:" + area + "|" + command. The shell checks a call against the grants
// before a plugin sees it; a plugin decodes the arguments and answers, now or later.

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "app/command_args.h"
#include "app/command_call.h"
#include "app/shell_services.h"
#include "shell/app_context.h"
#include "support/result.h"

namespace trevalune::shell {

class EventHub;
class NativeDialogs;
class SystemOpener;

// What a plugin may use; every member outlives the plugins.
struct PluginHost {
    const AppContext& context;
    ShellServices& services;
    EventHub& events;
    NativeDialogs& dialogs;
    SystemOpener& opener;
};

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view area() const = 0;

    // When the application is built: read settings from the context, keep the host.
    virtual Result<void> initialise(PluginHost& host) = 0;

    // Takes the call and answers it through `responder` (now or later, on the window thread) and
    // returns true; returns false, leaving `responder` alone, when the area has no such command.
    // `args` decodes under the command's own name. Window thread only.
    virtual bool handle(std::string_view command, const CommandArgs& args, Responder& responder) = 0;
};

// The plugins run() registers, in that order.
std::unique_ptr<Plugin> make_opener_plugin();  // area "shell": open with the system
std::unique_ptr<Plugin> make_dialog_plugin();  // area "dialog": message, open, save
// Area "store": key-value stores kept as files inside `folder` (the application data folder).
std::unique_ptr<Plugin> make_store_plugin(std::filesystem::path folder);

// The shell's own core area "event": listen, unlisten, emit.
std::unique_ptr<Plugin> make_event_plugin();

// One command of a plugin: its name and the member that answers it.
template <typename Self>
struct PluginCommand {
    std::string_view name;
    void (Self::*run)(const CommandArgs& args, Responder responder);
};

// The usual body of Plugin::handle: find `command` in `commands` and run it.
template <typename Self, typename Commands>
bool dispatch_plugin_command(Self& self, const Commands& commands, std::string_view command, const CommandArgs& args,
                             Responder& responder) {
    for (const PluginCommand<Self>& row : commands) {
        if (row.name != command) continue;
        (self.*row.run)(args, std::move(responder));
        return true;
    }
    return false;
}

// Answers with a value or an error text.
inline void answer_with(Responder responder, Result<Json> result) {
    if (result)
        std::move(responder).resolve(std::move(result).value());
    else
        std::move(responder).reject(std::move(result).error().text);
}

}  // namespace trevalune::shell

namespace trevalune {
namespace shell {
// An argument that may be any JSON value (a stored value, an event payload).
struct AnyJson {
    Json value;
};
}  // namespace shell

template <>
struct JsonDecoder<shell::AnyJson> {
    static Result<shell::AnyJson> decode(const Json& value) { return shell::AnyJson{value}; }
};

}  // namespace trevalune
