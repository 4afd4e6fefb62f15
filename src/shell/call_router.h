#pragma once
// Where a page call goes: plugin and core calls ("plugin:area|command") are checked against the
// grants and handed to their plugin; every other name goes to the program's dispatcher. Calls of
// any kind are taken only from a page of our own origin. Every call gets exactly one answer.
// Window thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "shell/page_message.h"
#include "shell/plugin.h"

namespace trevalune::shell {

// The program's command handler: takes the call and answers it, whatever its name.
using ProgramDispatcher = std::function<void(AppHandle& app, CommandCall& call)>;

// Who sent a call: the origin of the calling page (as our page bridge saw it) and its window.
struct CallSource {
    std::string origin;
    std::string window_label;
};

class CallRouter {
public:
    CallRouter(const GrantTable& grants, std::vector<Plugin*> plugins, ProgramDispatcher dispatcher, AppHandle& app)
        : m_grants(grants), m_plugins(std::move(plugins)), m_dispatcher(std::move(dispatcher)), m_app(app) {}

    void route(PageCall call, const CallSource& source, Responder responder);

private:
    void route_plugin(PageCall& call, const CallSource& source, Responder responder);
    Plugin* plugin_for(std::string_view area) const;

    GrantTable m_grants;  // a view of static data
    std::vector<Plugin*> m_plugins;
    ProgramDispatcher m_dispatcher;
    AppHandle& m_app;
};

}  // namespace trevalune::shell
