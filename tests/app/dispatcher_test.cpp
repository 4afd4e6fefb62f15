/*
 * Checks how a named command call is dispatched: the row is looked up, its arguments are decoded
 * from the payload, the handler runs, and a value or an error text comes back. A small probe table
 * isolates decoding, unknown names and handler faults from the real commands. The last two tests
 * use the program's own table, for its size, for the split between window thread and worker pool,
 * and for the commands that compute their answer from the environment.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/command_table.h"
#include "app/diag_log.h"
#include "test_support/app_fixture.h"
#include "test_support/files.h"

namespace trevalune {
namespace {
using testing::AppTest;
using testing::call_command;
using testing::read_file;
using testing::ScopedEnv;

// A table of probe commands: one whose record has a key of each kind and echoes what it decoded,
// one without keys, one that throws, and one not built.
struct ProbeArgs {
    std::string id;
    std::uint16_t cols = 0;
    std::optional<std::uint64_t> limit;
    std::optional<std::string> note;
    // The order here is the order of decoding, and so decides which error is reported when several
    // arguments are bad. The optional members accept a missing key or null; the other two do not.
    static constexpr auto keys() {
        return std::tuple{arg("id", &ProbeArgs::id), arg("cols", &ProbeArgs::cols), arg("limit", &ProbeArgs::limit),
                          arg("note", &ProbeArgs::note)};
    }
};

Result<Json> probe_kinds(AppHandle&, ProbeArgs args) {
    return Json{
        {"id", args.id}, {"cols", args.cols}, {"limit", json_or_null(args.limit)}, {"note", json_or_null(args.note)}};
}

// Handlers are template arguments of command<> and cannot capture anything, so the count is a
// global that a test resets before use.
int g_runs = 0;
Result<Json> counts_runs(AppHandle&, NoArgs) {
    ++g_runs;
    return Json(nullptr);
}

Result<Json> throws(AppHandle&, NoArgs) { throw std::runtime_error("handler fault"); }

// The last row has a name but a null handler, which the dispatcher must treat like an unknown
// name.
constexpr CommandRow kProbeTable[] = {
    command<ProbeArgs, probe_kinds>("probe", RunsOn::window_thread),
    command<NoArgs, counts_runs>("no_args", RunsOn::window_thread),
    command<NoArgs, throws>("faulty", RunsOn::window_thread),
    {"unbuilt", RunsOn::window_thread, nullptr},
};

class DispatcherTest : public AppTest {
protected:
    DispatcherTest() : AppTest(kProbeTable) {}

    Answer probe(Payload payload) { return call("probe", std::move(payload)); }
};

TEST_F(DispatcherTest, DecodesEachKindAndStopsAtTheFirstFailure) {
    struct Case {
        const char* payload;
        const char* error;  // nullptr: resolves
    };
    // 65535 is the largest u16 and passes, while 70000 has the right type but an invalid value.
    // 8.0 and 1e2 are refused as floating point although they are whole numbers. An array or a
    // plain string holds no keys, so the first key, id, is reported missing. The unknown key
    // "extra" is ignored.
    const Case cases[] = {
        {R"({"id":"","cols":65535,"extra":true})", nullptr},
        {R"({"id":"a","cols":0,"limit":null,"note":null})", nullptr},
        {R"({"cols":"80"})", "invalid args `id` for command `probe`: command probe missing required key id"},
        {R"({"id":"a","cols":"80","limit":-1})",
         "invalid args `cols` for command `probe`: invalid type: string \"80\", expected u16"},
        {R"({"id":"a","cols":70000})",
         "invalid args `cols` for command `probe`: invalid value: integer `70000`, expected u16"},
        {R"({"id":"a","cols":8.0})",
         "invalid args `cols` for command `probe`: invalid type: floating point `8.0`, expected u16"},
        {R"({"id":"a","cols":1e2})",
         "invalid args `cols` for command `probe`: invalid type: floating point `100.0`, expected u16"},
        {R"({"id":"a","cols":1,"limit":-1})",
         "invalid args `limit` for command `probe`: invalid value: integer `-1`, expected u64"},
        {R"({"id":"a","cols":1,"note":5})",
         "invalid args `note` for command `probe`: invalid type: integer `5`, expected a string"},
        {R"({"id":null,"cols":1})", "invalid args `id` for command `probe`: invalid type: null, expected a string"},
        {R"(["a", 1])", "invalid args `id` for command `probe`: command probe missing required key id"},
        {R"("text")", "invalid args `id` for command `probe`: command probe missing required key id"},
    };
    for (const Case& c : cases) {
        const Answer answer = probe(Json::parse(c.payload));
        if (c.error) {
            EXPECT_FALSE(answer.resolved) << c.payload;
            EXPECT_EQ(answer.error, c.error) << c.payload;
        } else {
            EXPECT_TRUE(answer.resolved) << c.payload << ": " << answer.error;
        }
    }
    // Keys left out come back as null, the same as keys sent as null.
    const Answer absent_optionals = probe(Json::parse(R"({"id":"x","cols":7})"));
    ASSERT_TRUE(absent_optionals.resolved);
    EXPECT_EQ(to_compact_json(absent_optionals.value), R"({"id":"x","cols":7,"limit":null,"note":null})");
}

TEST_F(DispatcherTest, BytesPayload) {
    // Bytes hold no keys either, but they get a text of their own, again for the first key.
    const Answer keyed = probe(Bytes{1, 2, 3});
    EXPECT_EQ(keyed.error,
              "invalid args `id` for command `probe`: command probe expected a value for key id but the IPC call used "
              "a bytes payload");
    // A command without keyed arguments never looks at the payload.
    g_runs = 0;
    EXPECT_TRUE(call_command(kProbeTable, app, shell, "no_args", Bytes{0xFF}).resolved);
    // Proves that the handler ran, and ran once, with a payload that is not even valid text.
    EXPECT_EQ(g_runs, 1);
}

TEST_F(DispatcherTest, UnknownAndUnbuiltNamesAreNotFound) {
    // Names match exactly: another letter case, a trailing space or an empty name finds nothing,
    // and "unbuilt" gives the same text although its row exists.
    for (const char* name : {"Probe", "probe ", "unbuilt", "PLATFORM", "platforms", ""}) {
        const Answer answer = call_command(kProbeTable, app, shell, name);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.error, "Command " + std::string(name) + " not found");
    }
}

TEST_F(DispatcherTest, FaultInOneCommandIsLoggedRejectedAndTheNextCallWorks) {
    const Answer faulty = call_command(kProbeTable, app, shell, "faulty");
    EXPECT_FALSE(faulty.resolved);
    // The exception's message goes into the rejection and into the log, and the next call shows
    // that the dispatcher still works after it.
    EXPECT_EQ(faulty.error, "command faulty panicked: handler fault");
    EXPECT_TRUE(call_command(kProbeTable, app, shell, "no_args").resolved);

    const std::string log = read_file(scratch / "rt/logs/trevalune.log");
    EXPECT_NE(log.find("] PANIC: panicked at "), std::string::npos) << log;
    EXPECT_NE(log.find(":\nhandler fault\n"), std::string::npos) << log;
}

// Thirty-nine commands of the interface, and the page's acknowledgement of terminal output.
TEST_F(DispatcherTest, CommandTableHoldsTheProgramsThirtyNineNamesAndTheOutputAcknowledgement) {
    std::set<std::string_view> names;
    for (const CommandRow& row : command_table()) names.insert(row.name);
    EXPECT_TRUE(names.contains("pty_ack"));
    // The set drops duplicates, so the same count for the names and the rows means that no name
    // appears twice.
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(command_table().size(), 40u);
    std::size_t on_pool = 0;
    // The comparison adds 1 for a row that runs on the worker pool and 0 otherwise.
    for (const CommandRow& row : command_table()) on_pool += row.runs_on == RunsOn::worker_pool;
    EXPECT_EQ(on_pool, 9u);
}

TEST_F(DispatcherTest, ComputedCommands) {
    const auto table = command_table();
    EXPECT_EQ(to_compact_json(call_command(table, app, shell, "app_version").value), "\"1.3.28\"");
    // Neither command has keyed arguments, so bytes and an array are accepted and ignored.
    EXPECT_EQ(call_command(table, app, shell, "platform", Bytes{9}).value, "linux");
    EXPECT_EQ(call_command(table, app, shell, "platform", Json::array()).value, "linux");
    {
        // The value is trimmed at both ends; the last two bytes are a no-break space in UTF-8,
        // which counts as blank too.
        ScopedEnv shell_env("SHELL", " \t/usr/bin/zsh\xC2\xA0");
        EXPECT_EQ(call_command(table, app, shell, "default_shell").value, "/usr/bin/zsh");
    }
    // A blank value and one that is not valid UTF-8 are treated as if SHELL were not set.
    for (const char* blank : {"", "  ", "\xFF/bin/bad"}) {
        ScopedEnv shell_env("SHELL", blank);
        const Answer answer = call_command(table, app, shell, "default_shell");
        ASSERT_TRUE(answer.resolved);
        EXPECT_FALSE(answer.value.get<std::string>().empty());
        EXPECT_EQ(answer.value.get<std::string>()[0], '/') << "falls back to the passwd shell or /bin/sh";
    }
    {
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(call_command(table, app, shell, "home_directory").value, "/home/someone");
    }
    {
        ScopedEnv home("HOME", "");  // the passwd entry takes over
        const Answer answer = call_command(table, app, shell, "home_directory");
        ASSERT_TRUE(answer.resolved) << answer.error;
        EXPECT_FALSE(answer.value.get<std::string>().empty());
    }
}

}  // namespace
}  // namespace trevalune
