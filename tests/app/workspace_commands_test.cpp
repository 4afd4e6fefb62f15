/*
 * Exercises the workspace and settings commands together with the files behind them. app_setup
 * loads both stores from the data folder, and the commands then answer from memory and write
 * changes back to disk. The tests therefore compare three things: the answer, a later list or get,
 * and the bytes in the file. Restarts are played by a second AppState over the same folder, and
 * unusable files are put in place before app_setup runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "app/app_setup.h"
#include "app/command_table.h"
#include "test_support/app_fixture.h"
#include "test_support/files.h"
#include "workspace/settings_store.h"
#include "workspace/workspace_store.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::AppTest;
using testing::call_command;
using testing::read_file;
using testing::write_file;

// Replacing a file by renaming a new one over it changes the inode even when the bytes are equal.
// The result is 0 if the path cannot be examined.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A valid payload that still needs tidying: blanks around the root path, a relative cwd, an old
// time, and no preset or startup command. The id is pasted in unescaped, so it must not contain
// quotes or backslashes.
Json workspace_payload(const std::string& id) {
    return Json::parse(R"({"workspace": {"id": ")" + id + R"(", "name": "Project", "rootPath": " /p ",
        "layout": {"direction": "horizontal", "panes": [
            {"id": "main", "role": "mainAgent", "title": "Main Agent", "cwd": ".", "isMain": true, "sizeWeight": 1}]},
        "corventis": {"debugMode": false, "autoApprove": false, "autoSave": true}, "updatedAt": "0"}})");
}

class WorkspaceCommandsTest : public AppTest {
protected:
    // The data folder lies inside the scratch folder, so the stores write real files that the
    // tests can read and damage.
    WorkspaceCommandsTest() : AppTest(command_table(), DataDir::in_scratch) {}
};

TEST_F(WorkspaceCommandsTest, SavedWorkspacesAreListedAndSurviveARestart) {
    app_setup(app, nullptr);
    EXPECT_EQ(to_compact_json(call("workspace_list").value), "[]");

    const Answer saved = call("workspace_save", workspace_payload(""));
    ASSERT_TRUE(saved.resolved) << saved.error;
    const std::string id = saved.value["id"].get<std::string>();
    // An empty id is replaced by a new one of 36 characters, the length of a UUID in text form.
    EXPECT_EQ(id.size(), 36u);
    // The root " /p " is trimmed first, then the pane's "." is resolved against it, which gives
    // "/p".
    EXPECT_EQ(saved.value["layout"]["panes"][0]["cwd"], "/p");
    // Optional fields left out of the payload are filled in: the startup command with null, the
    // preset with agentDev.
    EXPECT_EQ(saved.value["layout"]["panes"][0]["startupCommand"], nullptr);
    EXPECT_EQ(saved.value["preset"], "agentDev");
    EXPECT_NE(saved.value["updatedAt"], "0");
    // The weight was sent as the integer 1 and comes back as 1.0, so it is held as a
    // floating-point number. The closing brace in the search text also fixes it as the pane's last
    // field.
    EXPECT_NE(to_compact_json(saved.value).find(R"("sizeWeight":1.0})"), std::string::npos);

    const Answer listed = call("workspace_list");
    ASSERT_TRUE(listed.resolved);
    EXPECT_EQ(to_compact_json(listed.value), "[" + to_compact_json(saved.value) + "]");
    // File and answer hold the same data in the same field order; only the layout of the text
    // differs.
    EXPECT_EQ(read_file(data / "workspaces.json"), to_pretty_json(listed.value));

    // The new state shares nothing with the old one but the data folder, so whatever it lists must
    // have come from disk.
    AppState restarted{state.app_data_dir};
    AppHandle after_restart{restarted, shell};
    app_setup(after_restart, nullptr);
    EXPECT_EQ(to_compact_json(call_command(command_table(), after_restart, shell, "workspace_list").value),
              to_compact_json(listed.value));
}

TEST_F(WorkspaceCommandsTest, ArgumentErrorsSaveNothing) {
    struct Case {
        Payload payload;
        const char* error;
    };
    // Both bad payloads start from a valid one and differ in one place, so the error can only come
    // from that place. Role names are case-sensitive: "Shell" is refused although "shell" is
    // allowed.
    Json without_layout = workspace_payload("w");
    without_layout["workspace"].erase("layout");
    Json bad_role = workspace_payload("w");
    bad_role["workspace"]["layout"]["panes"][0]["role"] = "Shell";
    const Case cases[] = {
        {Json::object(),
         "invalid args `workspace` for command `workspace_save`: command workspace_save missing required key "
         "workspace"},
        {without_layout, "invalid args `workspace` for command `workspace_save`: missing field `layout`"},
        {bad_role,
         "invalid args `workspace` for command `workspace_save`: unknown variant `Shell`, expected one of "
         "`mainAgent`, `dev`, `shell`, `git`, `logs`, `bridge`, `custom`"},
        {Bytes{1},
         "invalid args `workspace` for command `workspace_save`: command workspace_save expected a value for "
         "key workspace but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) {
        const Answer answer = call("workspace_save", c.payload);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_EQ(to_compact_json(call("workspace_list").value), "[]");
    // A refused save does not even create the data folder.
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(call("workspace_delete").error,
              "invalid args `id` for command `workspace_delete`: command workspace_delete missing required key id");
}

TEST_F(WorkspaceCommandsTest, DeletingAnUnknownIdLeavesTheFileUntouched) {
    app_setup(app, nullptr);
    ASSERT_TRUE(call("workspace_save", workspace_payload("w1")).resolved);
    const std::string bytes = read_file(data / "workspaces.json");
    const ino_t inode = inode_of(data / "workspaces.json");

    // Ids are compared exactly, without trimming, so " w1" does not match "w1". The error shows
    // two blanks: its own and that of the id.
    const Answer unknown = call("workspace_delete", Json{{"id", " w1"}});
    EXPECT_FALSE(unknown.resolved);
    EXPECT_EQ(unknown.error, "Workspace not found:  w1");
    EXPECT_EQ(read_file(data / "workspaces.json"), bytes);
    EXPECT_EQ(inode_of(data / "workspaces.json"), inode);  // not even rewritten with the same bytes

    const Answer deleted = call("workspace_delete", Json{{"id", "w1"}});
    ASSERT_TRUE(deleted.resolved) << deleted.error;
    EXPECT_EQ(deleted.value, nullptr);
    // Deleting the last workspace leaves a file with an empty array, not a missing file.
    EXPECT_EQ(read_file(data / "workspaces.json"), "[]");
}

TEST_F(WorkspaceCommandsTest, FailedWriteRejectsTheSaveButKeepsTheWorkspace) {
    // A folder that is not empty stands where the file belongs, so the write cannot replace it.
    // Set-up must still get past it.
    fs::create_directories(data / "workspaces.json/inside");
    app_setup(app, nullptr);
    const Answer saved = call("workspace_save", workspace_payload("w1"));
    EXPECT_FALSE(saved.resolved);
    EXPECT_EQ(saved.error, "Is a directory (os error 21)");
    // The workspace is in memory although its save was rejected, so a failed answer does not mean
    // that nothing changed.
    const Answer listed = call("workspace_list");
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["id"], "w1");
}

TEST_F(WorkspaceCommandsTest, SettingsGetAndSave) {
    app_setup(app, nullptr);
    EXPECT_EQ(call("settings_get").value, to_json(AppSettings{}));

    // The payload has one key too many and one too few. An unknown key is dropped and a missing
    // lastWorkspaceId gets its default, whereas a missing theme is refused further down.
    Json sent = to_json(AppSettings{});
    sent["theme"] = "light";
    sent["notAKey"] = 1;
    sent.erase("lastWorkspaceId");
    const Answer saved = call("settings_save", Json{{"settings", sent}});
    ASSERT_TRUE(saved.resolved) << saved.error;
    AppSettings expected;
    expected.theme = "light";
    EXPECT_EQ(to_compact_json(saved.value), to_compact_json(to_json(expected)));  // the unknown key is gone
    EXPECT_EQ(call("settings_get").value, saved.value);
    EXPECT_EQ(read_file(data / "settings.json"), settings_file_text(expected));

    const Answer invalid = call("settings_save", Json{{"settings", Json{{"showReportPanel", true}}}});
    EXPECT_EQ(invalid.error, "invalid args `settings` for command `settings_save`: missing field `theme`");

    // Saving first moves the existing settings.json to this name, and a folder with something in
    // it blocks that step. It needs the successful save above, without which there would be no
    // file to move.
    fs::create_directories(data / "settings.json.previous/inside");
    expected.theme = "dark";
    const Answer failed = call("settings_save", Json{{"settings", to_json(expected)}});
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.error, "Failed to stage existing settings: Is a directory (os error 21)");
    EXPECT_EQ(call("settings_get").value["theme"], "dark");  // memory keeps what was sent
}

TEST_F(WorkspaceCommandsTest, SetUpLoadsBothStoresAndLogsAFileItKeptAside) {
    fs::create_directories(data);
    WorkspaceDefinition stored;
    stored.id = "w";
    stored.updated_at = "5";
    // One file is good and the other lacks required fields, which shows that a bad settings file
    // does not stop the workspaces from loading.
    write_file(data / "workspaces.json", workspace_file_text({stored}));
    write_file(data / "settings.json", R"({"theme": "light"})");

    app_setup(app, nullptr);
    EXPECT_EQ(call("workspace_list").value, to_json(std::vector<WorkspaceDefinition>{stored}));
    // A file with a missing field is not used in part: the settings are the defaults throughout.
    EXPECT_EQ(call("settings_get").value, to_json(AppSettings{}));

    const std::string log = read_file(scratch / "rt/logs/trevalune.log");
    // The lines must follow each other directly, because a dot does not match a line break here.
    // The path is put into the pattern with its special characters escaped, so settings.json
    // becomes settings\.json and its dot matches only a dot.
    const std::regex order(
        R"(\] setup\(\) start\n.*\] workspaces loaded\n.*\] )" +
        std::regex_replace((data / "settings.json").string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"( could not be used \(missing field `showReportPanel`\); kept aside as .*settings\.json\.unreadable-\d+\n.*\] settings loaded\n)");
    EXPECT_TRUE(std::regex_search(log, order)) << log;
}

TEST_F(WorkspaceCommandsTest, SetUpKeepsAsideDeepOrNonRegularStoredFilesAndStarts) {
    // Far deeper than any reader may go; each file on its own in a fresh data folder.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    struct Case {
        std::string file;
        std::string content;  // empty: a named pipe
        std::string reason;
    };
    // Each kind of bad file is tried for both stores. The brackets nest 60,000 deep against a
    // limit of 512, so a reader without a limit could run out of stack.
    const Case cases[] = {
        {"settings.json", deep, "nesting deeper than 512"},
        {"workspaces.json", deep, "nesting deeper than 512"},
        {"settings.json", "", "not a regular file"},
        {"workspaces.json", "", "not a regular file"},
    };
    // Data and log folders are removed each time, so a log line from an earlier case cannot
    // satisfy a later one.
    for (const Case& c : cases) {
        fs::remove_all(data);
        fs::remove_all(scratch / "rt");
        fs::create_directories(data);
        // Opening a named pipe for reading normally blocks until someone writes to it. Set-up must
        // find out that it is not a regular file without waiting on it.
        if (c.content.empty())
            ASSERT_EQ(::mkfifo((data / c.file).c_str(), 0600), 0);
        else
            write_file(data / c.file, c.content);
        // A new state for each case keeps anything loaded earlier out of the answers checked
        // below.
        AppState fresh{state.app_data_dir};
        AppHandle started{fresh, shell};
        app_setup(started, nullptr);  // comes back: the program starts
        EXPECT_EQ(call_command(command_table(), started, shell, "workspace_list").value, Json::array()) << c.file;
        EXPECT_EQ(call_command(command_table(), started, shell, "settings_get").value, to_json(AppSettings{}))
            << c.file;
        const std::string log = read_file(scratch / "rt/logs/trevalune.log");
        EXPECT_NE(log.find((data / c.file).string() + " could not be used (" + c.reason + "); kept aside as "),
                  std::string::npos)
            << c.file << ": " << log;
        // Reaching the last set-up line shows that the bad file was put aside and the remaining
        // steps still ran.
        EXPECT_NE(log.find("setup() end"), std::string::npos);
    }
}

}  // namespace
}  // namespace trevalune
