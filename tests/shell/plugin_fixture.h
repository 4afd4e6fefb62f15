#pragma once
// Stand-ins for the window's services, and a harness that calls one plugin as the router would.

#include <functional>
#include <optional>
#include <vector>

#include "shell/app_context.h"
#include "shell/event_hub.h"
#include "shell/native_dialogs.h"
#include "shell/plugin.h"
#include "shell/system_opener.h"
#include "test_support/fake_shell.h"

namespace trevalune::testing {

// Records every dialog and keeps its callback, so a test answers as the user would.
struct FakeDialogs final : shell::NativeDialogs {
    std::vector<shell::MessageRequest> messages;
    std::vector<UniqueFunction<void(shell::MessageResponse)>> message_answers;
    std::vector<shell::OpenRequest> opens;
    std::vector<OpenDone> open_answers;
    std::vector<shell::SaveRequest> saves;
    std::vector<SaveDone> save_answers;

    void show_message(shell::MessageRequest request, UniqueFunction<void(shell::MessageResponse)> done) override {
        messages.push_back(std::move(request));
        message_answers.push_back(std::move(done));
    }
    void choose_open(shell::OpenRequest request, OpenDone done) override {
        opens.push_back(std::move(request));
        open_answers.push_back(std::move(done));
    }
    void choose_save(shell::SaveRequest request, SaveDone done) override {
        saves.push_back(std::move(request));
        save_answers.push_back(std::move(done));
    }
};

struct FakeOpener final : shell::SystemOpener {
    std::vector<std::string> opened;
    std::optional<std::string> failure;  // the launch error to report
    void open_uri(std::string uri, UniqueFunction<void(Result<void>)> done) override {
        opened.push_back(uri);
        if (failure)
            done(Error::of(*failure));
        else
            done({});
    }
};

struct RecordingSink final : shell::PageSink {
    std::vector<Json> delivered;
    void deliver_event(PageEvent event) override { delivered.push_back(page_sees(event)); }
};

// One plugin, initialised against fakes; call() answers like the page would see it.
class PluginHarness {
public:
    explicit PluginHarness(std::unique_ptr<shell::Plugin> plugin, AppContext context = {})
        : m_context(context), m_plugin(std::move(plugin)) {
        auto ready = m_plugin->initialise(m_host);
        if (!ready) throw std::runtime_error(ready.error_text());
    }

    // Starts a call; the answer arrives in the returned slot now or when a fake is answered.
    std::shared_ptr<std::optional<Answer>> start(std::string_view command, Json args = Json::object()) {
        auto slot = std::make_shared<std::optional<Answer>>();
        Responder responder([slot](Answer answer) { *slot = std::move(answer); });
        Payload payload{std::move(args)};
        const CommandArgs decoded(command, payload);
        if (!m_plugin->handle(command, decoded, responder)) std::move(responder).reject("no such command");
        return slot;
    }

    // A call that must be answered at once.
    Answer call(std::string_view command, Json args = Json::object()) {
        auto slot = start(command, std::move(args));
        if (!slot->has_value()) throw std::runtime_error(std::string(command) + " did not answer at once");
        return std::move(**slot);
    }

    FakeDialogs dialogs;
    FakeOpener opener;
    RecordingSink sink;
    shell::EventHub events{sink};

private:
    AppContext m_context;
    FakeShell m_shell;
    shell::PluginHost m_host{m_context, m_shell, events, dialogs, opener};
    std::unique_ptr<shell::Plugin> m_plugin;
};

}  // namespace trevalune::testing
