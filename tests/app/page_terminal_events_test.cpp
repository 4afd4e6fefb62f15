#include "app/page_terminal_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_services.h"

namespace trevalune {
namespace {

// Runs each posted task at once and keeps every event as it would go to the page.
class RecordingShell final : public ShellServices {
public:
    void post_to_window_thread(UniqueFunction<void()> task) override { task(); }
    bool emit_rendered_event(PageEvent event) override {
        events.push_back(std::move(event));
        return true;
    }
    std::vector<PageEvent> events;
};

// A reader thread renders the fixed part of its messages once; output of several sessions given
// on one thread in turn must still carry each its own id, and every length its own digits.
TEST(PageTerminalEvents, OutputOfSessionsTakingTurnsOnOneThreadIsRenderedForEach) {
    struct Case {
        std::string id;
        std::string text;
        std::size_t units;
        std::string message;
    };
    const std::string long_text(12345, 'y');
    const Case cases[] = {
        {"a", "one", 3, R"({"event":"pty-output","payload":{"id":"a"},"text":["data",3]})"},
        {"b-\"quoted\"", "tw\xC3\xB6", 3,
         R"({"event":"pty-output","payload":{"id":"b-\"quoted\""},"text":["data",3]})"},
        {"a", long_text, long_text.size(), R"({"event":"pty-output","payload":{"id":"a"},"text":["data",12345]})"},
        {"a", "\xF0\x9F\x98\x80", 2, R"({"event":"pty-output","payload":{"id":"a"},"text":["data",2]})"},
    };
    RecordingShell shell;
    for (const Case& c : cases) shell.terminal_events().output(c.id, c.text, c.units, [] {});

    ASSERT_EQ(shell.events.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PageEvent& event = shell.events[i];
        EXPECT_EQ(event.name, "pty-output") << i;
        EXPECT_EQ(event.message, cases[i].message) << i;
        EXPECT_EQ(event.text, cases[i].text) << i;
        EXPECT_EQ(event.text_units, cases[i].units) << i;
    }
}

}  // namespace
}  // namespace trevalune
