#pragma once
// A stand-in for the desktop shell: a window-thread queue the test drains, and a record of every
// event emitted, in order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/shell_services.h"
#include "test_support/page_events.h"

namespace trevalune::testing {

class FakeShell final : public ShellServices {
public:
    struct Event {
        std::string name;
        Json payload;
    };

    void post_to_window_thread(UniqueFunction<void()> task) override {
        // Notified under the lock: the "window" thread can take this task, finish the test and
        // destroy the fake only after the poster is done with the condition variable.
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
    }

    bool emit_rendered_event(PageEvent event) override {
        Json seen = page_sees(event);
        events.push_back(Event{std::move(event.name), std::move(seen["payload"])});
        return page_listens;
    }

    // Runs posted tasks on the calling ("window") thread until `done` holds or the deadline passes.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            UniqueFunction<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait_until(lock, until, [&] { return !m_tasks.empty(); })) return done();
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }

    std::vector<Event> events;  // window thread only
    // What emit_event answers: whether a page took the event. While false, terminal output needs
    // no acknowledgement.
    bool page_listens = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<UniqueFunction<void()>> m_tasks;
};

// Sends one call through invoke_handler and returns its answer. Drains the window-thread queue for
// answers that come later.
inline Answer call_command(std::span<const CommandRow> table, AppHandle& app, FakeShell& shell, std::string name,
                           Payload payload = Json::object()) {
    std::optional<Answer> answer;
    CommandCall call{name, std::move(payload), Responder([&](Answer a) { answer = std::move(a); })};
    invoke_handler(table, app, call);
    shell.run_until([&] { return answer.has_value(); });
    if (!answer) return Answer::reject("no answer before the deadline");
    return std::move(*answer);
}

}  // namespace trevalune::testing
