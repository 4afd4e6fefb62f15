/*
 * Pins how workspace records are read from and written to JSON, from a whole file down to the
 * digits of one pane's weight. parse_workspace_file and decode_json turn text or parsed JSON into
 * records or an error; to_json, to_compact_json and workspace_file_text lead back to text. Two
 * constants hold the same two workspaces, once in a loose form the reader must accept and once in
 * the exact form the writer must give. Tables of refused input pin the error messages, and no test
 * needs a file on disk.
 */
#include "workspace/workspace_records.h"

#include <gtest/gtest.h>

#include <string>

namespace trevalune {
namespace {

// Keys shuffled, unknown keys at every level, optional keys left out, a role in its map form and a
// whole-number weight.
constexpr const char* kShuffledFile = R"([
  {"updatedAt": "17", "futureKey": null,
   "layout": {"panes": [
       {"sizeWeight": 1, "isMain": true, "cwd": ".", "title": "Main Agent", "role": "mainAgent", "id": "p1", "colour": "#fff"},
       {"id": "p2", "role": {"git": null}, "title": "Git", "cwd": "src", "startupCommand": "git status", "isMain": false, "sizeWeight": 0.38}
     ], "direction": "horizontal", "extra": [1, 2]},
   "corventis": {"autoSave": true, "autoApprove": false, "debugMode": false, "unknown": {"deep": true}},
   "rootPath": " /home/u/proj ", "name": "Proj \u00fc", "id": "w1"},
  {"id": "w2", "name": "Empty", "rootPath": "", "preset": "shellOnly",
   "layout": {"direction": "vertical", "panes": []},
   "corventis": {"debugMode": true, "autoApprove": true, "autoSave": false, "cliPath": "/opt/corventis"},
   "updatedAt": "0"}
])";

// Declared key order, every key written, nulls for absent optionals, 1 written as 1.0, UTF-8 kept.
constexpr const char* kGoldenFile = R"([
  {
    "id": "w1",
    "name": "Proj ü",
    "rootPath": " /home/u/proj ",
    "preset": "agentDev",
    "layout": {
      "direction": "horizontal",
      "panes": [
        {
          "id": "p1",
          "role": "mainAgent",
          "title": "Main Agent",
          "cwd": ".",
          "startupCommand": null,
          "isMain": true,
          "sizeWeight": 1.0
        },
        {
          "id": "p2",
          "role": "git",
          "title": "Git",
          "cwd": "src",
          "startupCommand": "git status",
          "isMain": false,
          "sizeWeight": 0.38
        }
      ]
    },
    "corventis": {
      "debugMode": false,
      "autoApprove": false,
      "autoSave": true,
      "cliPath": null
    },
    "updatedAt": "17"
  },
  {
    "id": "w2",
    "name": "Empty",
    "rootPath": "",
    "preset": "shellOnly",
    "layout": {
      "direction": "vertical",
      "panes": []
    },
    "corventis": {
      "debugMode": true,
      "autoApprove": true,
      "autoSave": false,
      "cliPath": "/opt/corventis"
    },
    "updatedAt": "0"
  }
])";

TEST(WorkspaceFile, GoldenRoundTrip) {
    const auto read = parse_workspace_file(kShuffledFile);
    ASSERT_TRUE(read) << read.error_text();
    ASSERT_EQ(read->size(), 2u);
    // The first workspace leaves out its preset, its main pane's startupCommand and its cliPath.
    // The preset falls back to agentDev and the other two stay empty. The role {"git": null} reads
    // the same as the plain string "git".
    const WorkspaceDefinition& first = read->front();
    EXPECT_EQ(first.preset, "agentDev");
    EXPECT_EQ(first.layout.panes[0].startup_command, std::nullopt);
    EXPECT_EQ(first.layout.panes[1].role, PaneRole::git);
    EXPECT_EQ(first.layout.panes[0].size_weight, 1.0f);
    EXPECT_EQ(first.corventis.cli_path, std::nullopt);

    // Unknown keys such as futureKey, colour and extra are dropped rather than carried along, so
    // loading and writing a file loses them. The blanks around rootPath stay: reading and writing
    // records does not trim.
    EXPECT_EQ(workspace_file_text(*read), kGoldenFile);

    // The written form reads back to the same records and writes the same bytes again.
    const auto again = parse_workspace_file(kGoldenFile);
    ASSERT_TRUE(again) << again.error_text();
    EXPECT_EQ(*again, *read);
    EXPECT_EQ(workspace_file_text(*again), kGoldenFile);

    // An empty list is just the two brackets, with no line break between them, like the empty
    // panes array in the text above.
    EXPECT_EQ(workspace_file_text({}), "[]");
}

TEST(WorkspaceRecord, CompactFormAndArrayForm) {
    // All four record types are given as arrays here: the workspace, its layout, the pane and the
    // corventis block. Values go by position in the declared key order, and an absent optional
    // holds its place with null. Writing always gives objects with keys, whichever form was read.
    const Json as_arrays = Json::parse(R"(["w", "n", "/r", "p",
        ["vertical", [["p1", "shell", "Shell", "", null, false, 0.62]]],
        [false, false, true, null], "5"])");
    const auto read = decode_json<WorkspaceDefinition>(as_arrays);
    ASSERT_TRUE(read) << read.error_text();
    EXPECT_EQ(to_compact_json(to_json(*read)),
              R"({"id":"w","name":"n","rootPath":"/r","preset":"p","layout":{"direction":"vertical","panes":)"
              R"([{"id":"p1","role":"shell","title":"Shell","cwd":"","startupCommand":null,"isMain":false,)"
              R"("sizeWeight":0.62}]},"corventis":{"debugMode":false,"autoApprove":false,"autoSave":true,)"
              R"("cliPath":null},"updatedAt":"5"})");
}

TEST(WorkspaceRecord, WeightsComeBackInTheirShortestForm) {
    struct Case {
        const char* given;
        const char* written;
    };
    // Weights are held as 32-bit floats and written with the fewest digits that read back to the
    // same float. The float nearest to 0.1 is about 0.10000000149, and those digits would appear
    // if it were widened to a double and written as such. 16777217 is 2^24 + 1, which a 32-bit
    // float cannot hold, so it becomes 16777216. The last entry, 2^64 - 1, rounds to 2^64, and
    // 3.4028235e38 is the largest finite value.
    const Case cases[] = {
        {"1", "1.0"},
        {"0", "0.0"},
        {"0.62", "0.62"},
        {"0.38", "0.38"},
        {"0.1", "0.1"},
        {"-0.5", "-0.5"},
        {"0.333333333333", "0.33333334"},    // rounded to the nearest 32-bit float
        {"16777217", "16777216.0"},          // likewise
        {"4.6567955e-10", "4.6567955e-10"},  // the wide writer's shortcut would give 16 digits
        {"4.672832e-10", "4.672832e-10"},
        {"1e20", "1e+20"},
        {"3.4028235e38", "3.4028235e+38"},
        {"18446744073709551615", "1.8446744e+19"},
    };
    for (const Case& c : cases) {
        // The number is put into the text without quotes, so the parser sees it exactly as given,
        // and whole numbers such as 1 have to be accepted as weights too.
        const std::string pane =
            std::string(R"({"id":"p","role":"dev","title":"t","cwd":"","isMain":false,"sizeWeight":)") + c.given + "}";
        const auto read = decode_json<PaneDefinition>(Json::parse(pane));
        ASSERT_TRUE(read) << c.given << ": " << read.error_text();
        EXPECT_EQ(to_compact_json(to_json(*read)["sizeWeight"]), c.written) << c.given;
    }
}

TEST(WorkspaceRecord, ReadErrors) {
    const std::string pane = R"({"id":"p","role":"dev","title":"t","cwd":"","isMain":false,"sizeWeight":0.5})";
    const std::string corventis = R"({"debugMode":false,"autoApprove":false,"autoSave":true})";
    // Wraps pane texts in a workspace that is otherwise valid, so an error can come only from the
    // panes. The text lands directly between the brackets, so two panes need a comma between them.
    // The preset is left out, which the reader allows.
    const auto workspace = [&](const std::string& panes) {
        return R"({"id":"w","name":"n","rootPath":"/r","layout":{"direction":"h","panes":[)" + panes +
               R"(]},"corventis":)" + corventis + R"(,"updatedAt":"1"})";
    };
    // Several cases look harmless but are refused. Role names are case-sensitive, so Shell is not
    // shell. A weight of 1e39 lies beyond the largest 32-bit float, about 3.4e38, and must not
    // turn into infinity. A preset may be left out but not be null, and updatedAt is a string of
    // digits, so the number 17 fails.
    struct Case {
        std::string json;
        std::string error;
    };
    // Missing fields are reported in declared order, and the first fault ends the read. In the
    // first case the corventis block is empty as well, yet layout is named because it comes
    // earlier; in the second, id is named ahead of rootPath and the rest.
    const Case cases[] = {
        {R"({"id":"w","name":"n","rootPath":"/r","corventis":{},"updatedAt":"1"})", "missing field `layout`"},
        {R"({"name":"n"})", "missing field `id`"},
        {workspace(R"({"id":"p","role":"dev","title":"t","cwd":"","sizeWeight":0.5})"), "missing field `isMain`"},
        {workspace(R"({"id":"p","role":"Shell","title":"t","cwd":"","isMain":false,"sizeWeight":0.5})"),
         "unknown variant `Shell`, expected one of `mainAgent`, `dev`, `shell`, `git`, `logs`, `bridge`, `custom`"},
        {workspace(R"({"id":"p","role":{"Git":null},"title":"t","cwd":"","isMain":false,"sizeWeight":0.5})"),
         "unknown variant `Git`, expected one of `mainAgent`, `dev`, `shell`, `git`, `logs`, `bridge`, `custom`"},
        {workspace(R"({"id":"p","role":5,"title":"t","cwd":"","isMain":false,"sizeWeight":0.5})"),
         "invalid type: integer `5`, expected string or map"},
        {workspace(R"({"id":"p","role":{"git":null,"dev":null},"title":"t","cwd":"","isMain":false,"sizeWeight":0.5})"),
         "invalid value: map, expected map with a single key"},
        {workspace(R"({"id":"p","role":"dev","title":"t","cwd":"","isMain":false,"sizeWeight":"0.5"})"),
         "invalid type: string \"0.5\", expected f32"},
        {workspace(R"({"id":"p","role":"dev","title":"t","cwd":"","isMain":false,"sizeWeight":1e39})"),
         "invalid value: floating point `1e+39`, expected a weight within the range of a 32-bit float"},
        {R"({"id":"w","name":"n","rootPath":"/r","preset":null,"layout":{"direction":"h","panes":[]},"corventis":)" +
             corventis + R"(,"updatedAt":"1"})",
         "invalid type: null, expected a string"},
        {R"({"id":"w","name":"n","rootPath":"/r","layout":{"direction":"h","panes":[]},"corventis":)" + corventis +
             R"(,"updatedAt":17})",
         "invalid type: integer `17`, expected a string"},
        {R"({"id":"w","name":"n","rootPath":"/r","layout":"h","corventis":)" + corventis + R"(,"updatedAt":"1"})",
         "invalid type: string \"h\", expected struct LayoutDefinition"},
        // Short arrays name the first missing position; a workspace's preset may be left out, so an
        // array of three elements is missing its layout at position 4.
        {R"(["w", "n", "/r"])", "invalid length 4, expected struct WorkspaceDefinition with 7 elements"},
        {R"(["w", "n", "/r", "p"])", "invalid length 4, expected struct WorkspaceDefinition with 7 elements"},
        {R"(["w", "n"])", "invalid length 2, expected struct WorkspaceDefinition with 7 elements"},
        {workspace(R"(["p", "dev"])"), "invalid length 2, expected struct PaneDefinition with 7 elements"},
        {workspace(R"(["p", "dev", "t", "", false, 0.5])"),
         "invalid type: boolean `false`, expected a string"},  // startupCommand's place must be filled
        {R"({"id":"w","name":"n","rootPath":"/r","layout":["h"],"corventis":)" + corventis + R"(,"updatedAt":"1"})",
         "invalid length 1, expected struct LayoutDefinition with 2 elements"},
        {R"({"id":"w","name":"n","rootPath":"/r","layout":{"direction":"h","panes":[]},"corventis":[false,false,true],"updatedAt":"1"})",
         "invalid length 3, expected struct CorventisSettings with 4 elements"},
        {workspace(R"(["p", "dev", "t", "", null, false, 0.5, "extra"])"),
         "invalid length 8, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        // The texts in the table are well-formed JSON, so each failure comes from decoding the
        // record and not from the parser.
        const auto read = decode_json<WorkspaceDefinition>(Json::parse(c.json));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error_text(), c.error) << c.json;
    }

    // The map form of a role and a pane given as an array are accepted.
    const auto accepted = decode_json<WorkspaceDefinition>(
        Json::parse(workspace(R"({"id":"p","role":{"logs":null},"title":"t","cwd":"","isMain":false,"sizeWeight":0.5},)"
                              R"(["p2", "custom", "t", "", "ls", true, 0])")));
    ASSERT_TRUE(accepted) << accepted.error_text();
    EXPECT_EQ(accepted->layout.panes[0].role, PaneRole::logs);
    // In the array form "ls" stands in the fifth place, startupCommand; true after it is isMain,
    // and the whole number 0 passes as a weight.
    EXPECT_EQ(accepted->layout.panes[1].startup_command, "ls");
}

TEST(WorkspaceFile, AnyFaultFailsTheWholeList) {
    // A complete workspace kept as text, so that the cases below can break one thing in it or
    // around it.
    const std::string good = R"({"id":"w","name":"n","rootPath":"/r","layout":{"direction":"h","panes":[]},)"
                             R"("corventis":{"debugMode":false,"autoApprove":false,"autoSave":true},"updatedAt":"1"})";
    // The fault sits deep inside the second element. The valid first element must not be returned
    // on its own, since writing back such a shortened list would lose the other workspace.
    const std::string pane_without_is_main =
        R"({"id":"w2","name":"n","rootPath":"/r","layout":{"direction":"h","panes":[)"
        R"({"id":"p","role":"dev","title":"t","cwd":"","sizeWeight":0.5}]},)"
        R"("corventis":{"debugMode":false,"autoApprove":false,"autoSave":true},"updatedAt":"1"})";
    struct Case {
        std::string text;
        std::string error;  // empty: any error
    };
    // In the second case most fields are missing too, but the duplicate is what gets reported. In
    // the third, substr cuts off the closing brace of the valid object, so that a second name can
    // be added inside it. The rest pin strict JSON: no byte-order mark, trailing comma, second
    // value or comment, and the outermost value must be an array.
    const Case cases[] = {
        {"[" + good + "," + pane_without_is_main + "]", "missing field `isMain`"},
        {R"([{"id":"w","id":"x"}])", "duplicate field `id`"},
        {"[" + good.substr(0, good.size() - 1) + R"(,"name":"again"}])", "duplicate field `name`"},
        {"\xEF\xBB\xBF[" + good + "]", ""},
        {"[" + good + ",]", ""},
        {"[" + good + "] []", ""},
        {"[" + good + "] // note", ""},
        {"{}", "invalid type: map, expected a sequence"},
    };
    for (const Case& c : cases) {
        const auto read = parse_workspace_file(c.text);
        ASSERT_FALSE(read) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(read.error_text(), c.error) << c.text;
        }
    }
    // White space after the list is accepted, unlike the other text behind it in the table, so a
    // file that ends in line breaks still loads.
    const auto trailing_space = parse_workspace_file("[" + good + "]\n  \n");
    EXPECT_TRUE(trailing_space) << trailing_space.error_text();
}

}  // namespace
}  // namespace trevalune
