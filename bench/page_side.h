#pragma once
// The page's side of one call, for benchmarks of the page's path short of WebKit's own message
// passing: the call's text is read at the edge, routed (origin check, then the program's
// dispatcher), run where its command runs, answered by way of the window thread, and written as
// the reply text the page receives.

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "shell/app_origin.h"
#include "shell/call_router.h"
#include "shell/page_message.h"
#include "test_support/fake_shell.h"

namespace trevalune::bench {

class PageSide {
public:
    explicit PageSide(AppHandle& app, testing::FakeShell& shell)
        : m_shell(shell),
          m_router(
              GrantTable{}, {},
              [](AppHandle& handle, CommandCall& call) { invoke_handler(command_table(), handle, call); }, app) {}

    // The reply's text, or "" when none came before the fake shell's deadline.
    std::string call(const std::string& message_text) {
        shell::PageMessage message = shell::read_page_message(message_text);
        if (!message.call) return "";
        std::optional<std::string> reply;
        const Json id = message.id.value_or(nullptr);
        m_router.route(std::move(message.call).value(), shell::CallSource{std::string(shell::kAppOrigin), "main"},
                       Responder([&](Answer answer) { reply = shell::reply_message(id, answer); }));
        m_shell.run_until([&] { return reply.has_value(); });
        return reply.value_or("");
    }

private:
    testing::FakeShell& m_shell;
    shell::CallRouter m_router;
};

}  // namespace trevalune::bench
