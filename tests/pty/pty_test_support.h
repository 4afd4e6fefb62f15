#pragma once
// Helpers for tests that run real shells on real terminals: a fixture that owns a PtyManager and
// a fake shell, waits (with deadlines) for events, and checks at the end that every session's
// descriptors are gone.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty/pty_manager.h"
#include "test_support/fake_shell.h"
#include "test_support/poll_until.h"

namespace trevalune::testing {

inline std::size_t open_descriptor_count() {
    std::size_t count = 0;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(directory))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(directory);
    }
    return count - 1;  // the directory stream's own descriptor
}

// The state letter of a process (field 3 of /proc/<pid>/stat), or nullopt once it is gone.
inline std::optional<char> process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    return stat[close + 2];
}

// Events of one session, read from the fake shell's record.
class SessionEvents {
public:
    SessionEvents(const FakeShell& shell, std::string id) : m_shell(shell), m_id(std::move(id)) {}

    std::vector<FakeShell::Event> all() const {
        std::vector<FakeShell::Event> mine;
        for (const auto& event : m_shell.events)
            if (is_mine(event)) mine.push_back(event);
        return mine;
    }
    std::string output() const {
        std::string text;
        for (const auto& event : m_shell.events)
            if (event.name == "pty-output" && is_mine(event))
                text += event.payload.at("data").get_ref<const std::string&>();
        return text;
    }
    // Looks at every event without copying any: waits call it after each event.
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& event : m_shell.events) n += event.name == name && is_mine(event);
        return n;
    }
    bool exited() const { return count("pty-exit") > 0; }

private:
    bool is_mine(const FakeShell::Event& event) const {
        const Json& payload = event.payload;
        if (payload.is_object()) {
            const auto id = payload.find("id");
            return id != payload.end() && id->is_string() && id->get_ref<const std::string&>() == m_id;
        }
        return payload.is_string() && payload.get_ref<const std::string&>().find("(" + m_id + ")") != std::string::npos;
    }

    const FakeShell& m_shell;
    std::string m_id;
};

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override { m_descriptors_before = open_descriptor_count(); }

    void TearDown() override {
        for (const std::string& id : m_spawned) manager.kill(id);
        EXPECT_TRUE(shell.run_until([&] {
            for (const std::string& id : m_spawned)
                if (!events(id).exited()) return false;
            return true;
        })) << "a session never sent pty-exit";
        // Every reader thread closes its descriptors after its last event.
        EXPECT_TRUE(poll_until([&] { return readers_finished(); }))
            << open_descriptor_count() << " descriptors open, " << m_descriptors_before << " before";
    }

    std::string spawn(PtySpawnOptions options) {
        auto id = manager.spawn(shell.terminal_events(), options);
        if (!id) {
            ADD_FAILURE() << id.error_text();
            return {};
        }
        m_spawned.push_back(*id);
        return *id;
    }

    // /bin/sh -c `script`, 80 x 24.
    std::string spawn_script(const std::string& script, PtySpawnOptions options = {}) {
        options.shell = "/bin/sh";
        options.args = std::vector<std::string>{"-c", script};
        if (options.cols == 0) options.cols = 80;
        if (options.rows == 0) options.rows = 24;
        return spawn(std::move(options));
    }

    // /bin/sh reading its commands from the terminal, 80 x 24.
    std::string spawn_interactive() {
        PtySpawnOptions options;
        options.cols = 80;
        options.rows = 24;
        options.shell = "/bin/sh";
        return spawn(std::move(options));
    }

    SessionEvents events(const std::string& id) const { return SessionEvents(shell, id); }

    bool wait_for_output(const std::string& id, const std::string& text) {
        return shell.run_until([&] { return events(id).output().find(text) != std::string::npos; });
    }
    bool wait_for_exit(const std::string& id) {
        return shell.run_until([&] { return events(id).exited(); });
    }

    // Runs what the reader threads have posted so far.
    void drain_window_thread() {
        shell.run_until([] { return false; }, std::chrono::milliseconds(0));
    }

    // Every reader thread has closed its descriptors (it does so after its last event).
    bool readers_finished() const { return open_descriptor_count() <= m_descriptors_before; }

    FakeShell shell;
    PtyManager manager;  // after `shell`: sessions end before the shell they emit to

private:
    std::vector<std::string> m_spawned;
    std::size_t m_descriptors_before = 0;
};

}  // namespace trevalune::testing
