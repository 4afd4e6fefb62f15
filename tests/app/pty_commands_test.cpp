/*
 * Runs real shells through the pty commands and checks both the answers and what the sessions
 * emit. Commands answer at once, whereas output and exit arrive later as shell events, so tests
 * wait with run_until before they look at them. Sessions started through the fixture's spawn are
 * remembered, then killed and waited for in TearDown. The remaining tests cover refused arguments
 * and unknown session ids.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/command_table.h"
#include "pty/pty_test_support.h"
#include "test_support/app_fixture.h"

namespace trevalune {
namespace {
using testing::AppTest;
using testing::SessionEvents;

class PtyCommandsTest : public AppTest {
protected:
    void TearDown() override {
        // Sessions that have already ended are killed again here, which is harmless because
        // killing an unknown id resolves. All kills go out before the wait, so the sessions can
        // end side by side.
        for (const std::string& id : m_spawned) call("pty_kill", Json{{"id", id}});
        EXPECT_TRUE(shell.run_until([&] {
            for (const std::string& id : m_spawned)
                if (!SessionEvents(shell, id).exited()) return false;
            return true;
        }));
    }

    // pty_spawn with `options`; the session is killed at the end of the test.
    std::string spawn(Json options) {
        const Answer answer = call("pty_spawn", Json{{"options", std::move(options)}});
        EXPECT_TRUE(answer.resolved) << answer.error;
        // A failed spawn is not recorded, since TearDown would otherwise wait for the exit of a
        // session that never began.
        if (!answer.resolved) return {};
        m_spawned.push_back(answer.value.get<std::string>());
        return m_spawned.back();
    }

    bool wait_for_output(const std::string& id, const std::string& text) {
        // The session's whole output so far is searched on each check, not just the newest event.
        return shell.run_until([&] { return SessionEvents(shell, id).output().find(text) != std::string::npos; });
    }

private:
    std::vector<std::string> m_spawned;
};

TEST_F(PtyCommandsTest, SpawnAnswersALowerCaseV4IdAndTheShellRunsInTheClampedSize) {
    // A size of zero is raised to the smallest one allowed. stty prints rows before columns, so "4
    // 30" means 4 rows and 30 columns.
    const std::string id = spawn(Json{{"shell", "/bin/sh"}, {"cols", 0u}, {"rows", 0u}, {"args", {"-c", "stty size"}}});
    // The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
    // variant.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    // The output is compared as a whole, so it must be complete first; hence the wait for the
    // exit.
    ASSERT_TRUE(shell.run_until([&] { return SessionEvents(shell, id).exited(); }));
    EXPECT_EQ(SessionEvents(shell, id).output(), "4 30\r\n");
}

TEST_F(PtyCommandsTest, WriteResizeAndKillDriveALiveShell) {
    // The record may come as an array in declared order too.
    const std::string id = spawn(Json::parse(R"([null, "/bin/sh", 80, 24, null, null])"));
    // The resize comes before the write so that the stty typed next already sees 40 rows and 100
    // columns.
    Answer answer = call("pty_resize", Json{{"id", id}, {"cols", 100u}, {"rows", 40u}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    // A terminal echoes what is typed, so the marker is computed by the shell: the echo shows
    // DONE-$((6 * 7)) and only the executed line prints DONE-42. The carriage return is what the
    // Enter key sends.
    answer = call("pty_write", Json{{"payload", {{"id", id}, {"data", "stty size; echo DONE-$((6 * 7))\r"}}}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    ASSERT_TRUE(wait_for_output(id, "DONE-42"));
    // stty runs before the echo, so its line has arrived once DONE-42 is there.
    EXPECT_NE(SessionEvents(shell, id).output().find("40 100\r\n"), std::string::npos);

    answer = call("pty_kill", Json{{"id", id}});
    ASSERT_TRUE(answer.resolved);
    EXPECT_TRUE(answer.value.is_null());
    ASSERT_TRUE(shell.run_until([&] { return SessionEvents(shell, id).exited(); }));
    // After the exit the id is unknown to pty_write. The payload is given as an array here, id
    // first and then data.
    answer = call("pty_write", Json{{"payload", Json::array({id, "ls\r"})}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, "PTY session not found: " + id);
}

TEST_F(PtyCommandsTest, Rejections) {
    struct Case {
        const char* command;
        const char* payload;
        const char* error;
    };
    // Arguments are checked before the session is looked up: with the id "nope", a bad cols is
    // reported and not the missing session. They are also checked in order, so cols "80" is
    // refused although rows is absent too. 70000 fails because a u16 ends at 65535.
    const Case cases[] = {
        {"pty_spawn", R"({})",
         "invalid args `options` for command `pty_spawn`: command pty_spawn missing required key options"},
        {"pty_spawn", R"({"options":{"rows":24}})",
         "invalid args `options` for command `pty_spawn`: missing field `cols`"},
        {"pty_spawn", R"({"options":["/w","/bin/sh"]})",
         "invalid args `options` for command `pty_spawn`: invalid length 2, expected struct PtySpawnOptions with 6 "
         "elements"},
        {"pty_spawn", R"({"options":{"shell":"/nonexistent/shell","cols":80,"rows":24}})",
         "Failed to spawn shell: No such file or directory (os error 2)"},
        {"pty_write", R"({"payload":{"id":"nope"}})",
         "invalid args `payload` for command `pty_write`: missing field `data`"},
        {"pty_write", R"({"payload":{"id":"nope","data":"x"}})", "PTY session not found: nope"},
        {"pty_resize", R"({"id":"nope","cols":"80"})",
         "invalid args `cols` for command `pty_resize`: invalid type: string \"80\", expected u16"},
        {"pty_resize", R"({"id":"nope","cols":70000,"rows":1})",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
        {"pty_resize", R"({"id":"nope","cols":80,"rows":24})", "PTY session not found: nope"},
        {"pty_kill", R"({})", "invalid args `id` for command `pty_kill`: command pty_kill missing required key id"},
        {"pty_ack", R"({"id":"nope"})",
         "invalid args `length` for command `pty_ack`: command pty_ack missing required key length"},
        {"pty_ack", R"({"id":"nope","length":-1})",
         "invalid args `length` for command `pty_ack`: invalid value: integer `-1`, expected u64"},
    };
    for (const Case& c : cases) {
        const Answer answer = call(c.command, Json::parse(c.payload));
        EXPECT_FALSE(answer.resolved) << c.command << " " << c.payload;
        EXPECT_EQ(answer.error, c.error) << c.command << " " << c.payload;
    }
    // None of the refusals, the failed spawn included, may send an event to the page.
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(PtyCommandsTest, KillOfAnUnknownIdResolvesWithNull) {
    // The second round shows that killing an unknown id leaves nothing behind that would change
    // the next answer.
    for (int twice = 0; twice < 2; ++twice) {
        const Answer answer = call("pty_kill", Json{{"id", "never-spawned"}});
        ASSERT_TRUE(answer.resolved) << answer.error;
        EXPECT_TRUE(answer.value.is_null());
    }
}

// A session killed while its output was still on the way is acknowledged later: no error.
TEST_F(PtyCommandsTest, AcknowledgingAnUnknownSessionResolvesWithNull) {
    // This differs from pty_write and pty_resize, which reject an unknown id.
    const Answer answer = call("pty_ack", Json{{"id", "never-spawned"}, {"length", 100u}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
}

}  // namespace
}  // namespace trevalune
