// The "shell" area: opening a link with the system's default handler (command "open"), allowed by
// the "open" setting and limited to mail, telephone and web links.

#include <array>

#include "shell/plugin.h"
#include "shell/system_opener.h"
#include "shell/url_forms.h"

namespace trevalune::shell {
namespace {

class OpenerPlugin final : public Plugin {
public:
    std::string_view area() const override { return "shell"; }

    Result<void> initialise(PluginHost& host) override {
        m_opener = &host.opener;
        m_enabled = host.context.shell_open_enabled;
        return {};
    }

    bool handle(std::string_view command, const CommandArgs& args, Responder& responder) override {
        static constexpr std::array<PluginCommand<OpenerPlugin>, 1> kCommands{{{"open", &OpenerPlugin::open}}};
        return dispatch_plugin_command(*this, kCommands, command, args, responder);
    }

private:
    // {path} → null once the system has taken the link.
    void open(const CommandArgs& args, Responder responder) {
        auto target = args.string("path");
        if (!target) return std::move(responder).reject(target.error_text());
        if (auto allowed = check_open_target(m_enabled, *target); !allowed)
            return std::move(responder).reject(allowed.error_text());
        m_opener->open_uri(std::move(target).value(),
                           [responder = std::move(responder)](Result<void> launched) mutable {
                               if (launched)
                                   std::move(responder).resolve(nullptr);
                               else
                                   std::move(responder).reject(launched.error_text());
                           });
    }

    SystemOpener* m_opener = nullptr;
    bool m_enabled = false;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace trevalune::shell
