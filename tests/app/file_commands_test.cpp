/*
 * Drives the file commands through the command table as a page would, with JSON text going in and
 * exact answers or error texts coming out. The fixture puts a project with one source file under
 * the scratch folder, and each test splices that folder's quoted path into its payloads. One test
 * covers listing and path checks. The other writes, reads and deletes a single file, so its calls
 * must keep their order.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "test_support/app_fixture.h"
#include "test_support/files.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::AppTest;
using testing::call_command;
using testing::write_file;

// The file commands as the page calls them: argument decoding, answers as JSON, errors unchanged.
class FileCommandsTest : public AppTest {
protected:
    void SetUp() override { write_file(root / "src/app.ts", "code"); }
    Answer call(const std::string& name, const std::string& payload) {
        return AppTest::call(name, Json::parse(payload));
    }
    // The dump carries its own quotes and escapes, so it fits straight into a raw payload literal
    // after the colon.
    std::string root_json() const { return Json(root.string()).dump(); }

    fs::path root = scratch / "project";
};

TEST_F(FileCommandsTest, ListingArguments) {
    // A null limit is accepted and cuts nothing. The listing goes one level deep: src is answered,
    // but not the app.ts inside it.
    const Answer listed = call("list_directory", R"({"path":)" + root_json() + R"(,"limit":null})");
    ASSERT_TRUE(listed.resolved) << listed.error;
    EXPECT_EQ(to_compact_json(listed.value),
              R"([{"name":"src","path":)" + Json((root / "src").string()).dump() + R"(,"isDir":true}])");
    // Zero is a real limit and gives an empty array, not an unlimited listing.
    EXPECT_EQ(call("list_directory", R"({"path":)" + root_json() + R"(,"limit":0})").value, Json::array());
    EXPECT_EQ(call("list_directory", R"({"path":)" + root_json() + R"(,"limit":-1})").error,
              "invalid args `limit` for command `list_directory`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(call("list_directory", R"({"path":""})").error, "Path does not exist: ");

    // The fixture's call() can send only JSON, so a bytes payload has to go to call_command
    // directly.
    EXPECT_EQ(
        call_command(command_table(), app, shell, "path_exists", Bytes{1}).error,
        "invalid args `path` for command `path_exists`: command path_exists expected a value for key path but the "
        "IPC call used a bytes payload");
    EXPECT_EQ(call("path_exists", R"({"path":)" + root_json() + "}").value, true);
    EXPECT_EQ(call("is_valid_project_root", R"({"path":"relative"})").value, false);
    EXPECT_EQ(call("is_valid_project_root", R"({"path":)" + root_json() + "}").value, true);
}

TEST_F(FileCommandsTest, WriteReadDeleteRoundTrip) {
    // In the raw literal the two backslashes are one JSON escape, so the command receives
    // docs\readme.md. It answers with docs/readme.md and creates the docs folder on the way.
    const Answer written = call("write_workspace_file", R"({"payload":{"workspaceRoot":)" + root_json() +
                                                            R"(,"relativePath":"docs\\readme.md","content":"hi"}})");
    ASSERT_TRUE(written.resolved) << written.error;
    EXPECT_EQ(to_compact_json(written.value), R"({"path":)" + Json((root / "docs/readme.md").string()).dump() +
                                                  R"(,"written":true,"merged":false,"skipped":false})");
    const std::string target = R"({"workspaceRoot":)" + root_json() + R"(,"relativePath":"docs/readme.md"})";
    EXPECT_EQ(call("read_workspace_file", target).value, "hi");
    EXPECT_EQ(call("delete_workspace_file", target).value, true);
    // Deleting a file that is already gone answers false and is no error, while reading it
    // afterwards is one.
    EXPECT_EQ(call("delete_workspace_file", target).value, false);
    EXPECT_EQ(call("read_workspace_file", target).error, "File not found: " + (root / "docs/readme.md").string());

    // An array can stand for the record only with all four elements; three are refused by count
    // before any value is looked at.
    EXPECT_EQ(call("write_workspace_file", R"({"payload":["w","r","c"]})").error,
              "invalid args `payload` for command `write_workspace_file`: invalid length 3, expected struct "
              "WriteWorkspaceFilePayload with 4 elements");
    EXPECT_EQ(call("write_workspace_file", R"({"payload":{"workspaceRoot":"w","relativePath":"r"}})").error,
              "invalid args `payload` for command `write_workspace_file`: missing field `content`");
    EXPECT_EQ(call("read_workspace_file", R"({"relativePath":"a"})").error,
              "invalid args `workspaceRoot` for command `read_workspace_file`: command read_workspace_file missing "
              "required key workspaceRoot");
    EXPECT_EQ(call("delete_workspace_file", R"({"workspaceRoot":)" + root_json() + R"(,"relativePath":"../x"})").error,
              "Invalid relative path");
}

}  // namespace
}  // namespace trevalune
