/*
 * Runs the dialog, opener, event and store plugins through PluginHarness, which passes a command
 * to the plugin and catches its answer. Calls that wait for the user go through start(): the test
 * inspects the request the fake recorded, runs the stored callback, and only then reads the slot.
 * Calls that must answer at once go through call(), which throws if they do not. The store tests
 * work on real files in a scratch folder, and every later store command needs the id that load
 * returned.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "plugin_fixture.h"
#include "test_support/scratch_dir.h"

namespace trevalune::shell {
namespace {
using testing::PluginHarness;
using testing::ScratchDir;

// When the flag is wrong, the error text is printed, so an unexpected rejection explains itself. A
// command with nothing to return is expected to resolve to null.
void expect_resolved(const Answer& answer, const Json& value) {
    EXPECT_TRUE(answer.resolved) << answer.error;
    EXPECT_EQ(answer.value, value);
}

// The text is compared in full, since it is what the page gets to see.
void expect_rejected(const Answer& answer, const std::string& error) {
    EXPECT_FALSE(answer.resolved) << answer.value.dump();
    EXPECT_EQ(answer.error, error);
}

// ---- dialog ----

TEST(DialogPlugin, MessageIsTrueOnlyForOk) {
    struct Case {
        MessageResponse response;
        bool answer;
    };
    // Closing the box without pressing a button counts as a no, just like Cancel.
    for (const Case c : {Case{MessageResponse::ok, true}, Case{MessageResponse::cancel, false},
                         Case{MessageResponse::closed, false}}) {
        // A new harness for each case keeps the recorded lists at one entry, so index 0 is this
        // case's box.
        PluginHarness dialog(make_dialog_plugin());
        auto answer =
            dialog.start("message", {{"message", "Delete the pane?"}, {"title", "Confirm"}, {"buttons", "OkCancel"}});
        ASSERT_FALSE(answer->has_value()) << "the question waits for the user";
        ASSERT_EQ(dialog.dialogs.messages.size(), 1u);
        EXPECT_EQ(dialog.dialogs.messages[0].text, "Delete the pane?");
        EXPECT_EQ(dialog.dialogs.messages[0].title, "Confirm");
        EXPECT_EQ(dialog.dialogs.messages[0].buttons, MessageButtons::ok_cancel);
        // Running the stored callback plays the user's part; the slot fills during this call.
        dialog.dialogs.message_answers[0](c.response);
        ASSERT_TRUE(answer->has_value());
        expect_resolved(**answer, c.answer);
    }
}

TEST(DialogPlugin, MessageArgumentsAreDecodedWithTheCommandsName) {
    PluginHarness dialog(make_dialog_plugin());
    // With only the text given, the box gets an Ok button, the info kind and no title.
    auto plain = dialog.start("message", {{"message", "Saved."}});
    ASSERT_EQ(dialog.dialogs.messages.size(), 1u);
    EXPECT_EQ(dialog.dialogs.messages[0].buttons, MessageButtons::ok);
    EXPECT_EQ(dialog.dialogs.messages[0].kind, MessageKind::info);
    EXPECT_FALSE(dialog.dialogs.messages[0].title);

    struct Case {
        Json args;
        const char* error;
    };
    // One wrong type and two unknown variants. Each error names the argument, the command and what
    // was expected, and the variant names are matched as the page spells them.
    const Case cases[] = {
        {Json{{"message", 5}},
         "invalid args `message` for command `message`: invalid type: integer `5`, expected a string"},
        {Json{{"message", "x"}, {"kind", "fatal"}},
         "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of `info`, `warning`, "
         "`error`"},
        {Json{{"message", "x"}, {"buttons", "YesNo"}},
         "invalid args `buttons` for command `message`: unknown variant `YesNo`, expected `Ok` or `OkCancel`"},
    };
    // call() is enough here, because decoding fails before any dialog is asked for and the
    // rejection comes at once.
    for (const Case& c : cases) expect_rejected(dialog.call("message", c.args), c.error);
    EXPECT_EQ(dialog.dialogs.messages.size(), 1u) << "no box for a call that did not decode";
}

TEST(DialogPlugin, OpenAnswersAPathAListOrNull) {
    PluginHarness dialog(make_dialog_plugin());
    auto folder =
        dialog.start("open", {{"options", {{"directory", true}, {"multiple", false}, {"defaultPath", "/home/u"}}}});
    // The additional braces make `filters` a list holding one object.
    auto several = dialog.start(
        "open", {{"options", {{"multiple", true}, {"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}}}});
    auto cancelled = dialog.start("open", {{"options", {{"directory", true}}}});
    auto not_utf8 = dialog.start("open", {{"options", {{"directory", true}}}});
    // Four dialogs are open at the same time. The fake adds a request and its callback together,
    // so index i in both lists belongs to the i-th call started.
    ASSERT_EQ(dialog.dialogs.opens.size(), 4u);
    EXPECT_TRUE(dialog.dialogs.opens[0].directory);
    EXPECT_EQ(dialog.dialogs.opens[0].default_path, "/home/u");
    ASSERT_EQ(dialog.dialogs.opens[1].filters.size(), 1u);
    EXPECT_EQ(dialog.dialogs.opens[1].filters[0].extensions, std::vector<std::string>{"txt"});

    // The dialog hands over a list even for a single choice. Without `multiple` the plugin answers
    // with the bare path; with it, the answer is an array.
    dialog.dialogs.open_answers[0](std::optional<std::vector<std::string>>{{"/home/u/project"}});
    dialog.dialogs.open_answers[1](std::optional<std::vector<std::string>>{{"/a.txt", "/b.txt"}});
    // An empty optional means the user cancelled. That resolves to null, so the page can tell it
    // from the failure below, which rejects.
    dialog.dialogs.open_answers[2](std::optional<std::vector<std::string>>{});
    dialog.dialogs.open_answers[3](
        Error::of("The chosen path cannot be passed on because it is not UTF-8: /\xef\xbf\xbd"));
    expect_resolved(**folder, "/home/u/project");
    expect_resolved(**several, Json::array({"/a.txt", "/b.txt"}));
    expect_resolved(**cancelled, nullptr);
    expect_rejected(**not_utf8, "The chosen path cannot be passed on because it is not UTF-8: /\xef\xbf\xbd");

    // The wrong value sits in `directory`, but the error names `options`, the argument that was
    // being decoded.
    expect_rejected(dialog.call("open", {{"options", {{"directory", "yes"}}}}),
                    "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean");
}

TEST(DialogPlugin, SaveAnswersThePathOrNull) {
    PluginHarness dialog(make_dialog_plugin());
    auto chosen = dialog.start("save", {{"options", {{"defaultPath", "/home/u/report.json"}}}});
    // The whole `options` argument may be left out.
    auto cancelled = dialog.start("save");
    ASSERT_EQ(dialog.dialogs.saves.size(), 2u);
    EXPECT_EQ(dialog.dialogs.saves[0].default_path, "/home/u/report.json");
    dialog.dialogs.save_answers[0](std::optional<std::string>{"/home/u/out.json"});
    // As with open, cancelling is an answer of null and not an error.
    dialog.dialogs.save_answers[1](std::optional<std::string>{});
    expect_resolved(**chosen, "/home/u/out.json");
    expect_resolved(**cancelled, nullptr);
}

TEST(DialogPlugin, ADialogThatNeverAnswersStillEndsItsCall) {
    PluginHarness dialog(make_dialog_plugin());
    auto answer = dialog.start("save");
    dialog.dialogs.save_answers.clear();  // the window went away with the dialog
    // Destroying the callback destroys the responder inside it. That has to reject the call, or
    // the page would wait for an answer for ever.
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE((*answer)->resolved);
}

// ---- opener ----

TEST(OpenerPlugin, OpensAcceptedLinksOnlyAndOnlyWhenEnabled) {
    // The switch comes from the context handed to the plugin, so each harness gets its own
    // setting.
    AppContext enabled;
    enabled.shell_open_enabled = true;
    PluginHarness opener(make_opener_plugin(), enabled);
    expect_resolved(opener.call("open", {{"path", "https://corventis.example/pricing"}}), nullptr);
    // Refused by its scheme before the opener is reached: the list checked at the end has no entry
    // for it.
    expect_rejected(opener.call("open", {{"path", "file:///etc/passwd"}}),
                    "Refusing to open file:///etc/passwd: only mailto:, tel:, http:// and https:// links are opened "
                    "with the system");
    expect_rejected(opener.call("open", {}),
                    "invalid args `path` for command `open`: command open missing required key path");
    opener.opener.failure = "Failed to open https://x.example: no handler";
    expect_rejected(opener.call("open", {{"path", "https://x.example"}}),
                    "Failed to open https://x.example: no handler");
    // The second link is listed although its call was rejected, because the fake records the link
    // before it reports the failure.
    EXPECT_EQ(opener.opener.opened,
              (std::vector<std::string>{"https://corventis.example/pricing", "https://x.example"}));

    // The default context leaves opening turned off, so even a link that is otherwise accepted is
    // refused and never reaches the opener.
    PluginHarness disabled(make_opener_plugin());
    expect_rejected(disabled.call("open", {{"path", "https://corventis.example"}}),
                    "Opening links with the system is turned off");
    EXPECT_TRUE(disabled.opener.opened.empty());
}

// ---- event ----

TEST(EventPlugin, ListenEmitAndUnlistenGoThroughTheHub) {
    PluginHarness events(make_event_plugin());
    // The page picks the listener's id, and listen answers with that same id.
    expect_resolved(events.call("listen", {{"event", "e2e-ping"}, {"eventId", 4u}}), 4u);
    expect_resolved(events.call("emit", {{"event", "e2e-ping"}, {"payload", {{"n", 1}}}}), nullptr);
    // An emit without a payload is delivered with null, not dropped.
    expect_resolved(events.call("emit", {{"event", "e2e-ping"}}), nullptr);
    expect_resolved(events.call("unlisten", {{"event", "e2e-ping"}, {"eventId", 4u}}), nullptr);
    expect_resolved(events.call("emit", {{"event", "e2e-ping"}, {"payload", 3}}), nullptr);
    // Three events were emitted but two delivered: the third came after the only listener had
    // gone.
    ASSERT_EQ(events.sink.delivered.size(), 2u);
    EXPECT_EQ(events.sink.delivered[0], Json::parse(R"({"event":"e2e-ping","payload":{"n":1}})"));
    EXPECT_EQ(events.sink.delivered[1], Json::parse(R"({"event":"e2e-ping","payload":null})"));

    // The space is what makes this name invalid. The event name is checked while the arguments are
    // decoded, so the error has the usual form.
    expect_rejected(
        events.call("listen", {{"event", "bad name"}, {"eventId", 1u}}),
        "invalid args `event` for command `listen`: event names use only letters, digits, `-`, `/`, `:` and `_`");
    expect_rejected(events.call("listen", {{"event", "ok"}, {"eventId", -1}}),
                    "invalid args `eventId` for command `listen`: invalid value: integer `-1`, expected u64");
}

// ---- store ----

class StorePluginTest : public ::testing::Test {
protected:
    // Declared before the harness, so it is destroyed after it and the folder outlives the plugin
    // that works in it.
    ScratchDir scratch;
    std::optional<PluginHarness> store;
    void SetUp() override { store.emplace(make_store_plugin(scratch.path())); }

    // Null options stand for no options. The returned value is the store's id, which the other
    // commands take as `rid`.
    Json load(const std::string& path, Json options = nullptr) {
        Answer answer = store->call("load", {{"path", path}, {"options", options}});
        EXPECT_TRUE(answer.resolved) << answer.error;
        return answer.value;
    }
    // For commands that are expected to succeed. Tests that expect a refusal use store->call
    // directly and look at the answer themselves.
    Json call(const std::string& command, Json args) {
        Answer answer = store->call(command, std::move(args));
        EXPECT_TRUE(answer.resolved) << command << ": " << answer.error;
        return answer.value;
    }
};

TEST_F(StorePluginTest, ValuesLiveInMemoryUntilSavedAndComeBackOnLoad) {
    const Json rid = load("prefs/ui.json");
    call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    call("set", {{"rid", rid}, {"key", "panes"}, {"value", {1, 2}}});
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "theme"}}), "dark");
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "missing"}}), nullptr);
    EXPECT_EQ(call("has", {{"rid", rid}, {"key", "panes"}}), true);
    // Keys come back in the order they were set, not sorted, since "panes" would otherwise be
    // first. Values and entries follow the same order.
    EXPECT_EQ(call("keys", {{"rid", rid}}), Json::array({"theme", "panes"}));
    EXPECT_EQ(call("values", {{"rid", rid}}), Json::parse(R"(["dark",[1,2]])"));
    EXPECT_EQ(call("entries", {{"rid", rid}}), Json::parse(R"([["theme","dark"],["panes",[1,2]]])"));
    EXPECT_EQ(call("length", {{"rid", rid}}), 2);
    EXPECT_FALSE(std::filesystem::exists(scratch / "prefs/ui.json")) << "nothing written before save";

    call("save", {{"rid", rid}});
    EXPECT_EQ(Json::parse(std::ifstream(scratch / "prefs/ui.json")), Json::parse(R"({"theme":"dark","panes":[1,2]})"));
    // The path is normalised before it is looked up, so another spelling yields the id already
    // given out.
    EXPECT_EQ(load("prefs/./ui.json"), rid) << "the same file is the same store";
    EXPECT_EQ(call("get_store", {{"path", "prefs/ui.json"}}), rid);
    // get_store only finds stores that are loaded; it does not load one, and answers null instead
    // of failing.
    EXPECT_EQ(call("get_store", {{"path", "other.json"}}), nullptr);

    // The delete is not followed by a save, so the file still has `theme` when reload reads it.
    call("delete", {{"rid", rid}, {"key", "theme"}});
    call("reload", {{"rid", rid}});
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "theme"}}), "dark") << "reload drops the unsaved delete";

    // A second plugin on the same folder shares nothing with the first but the files, so a value
    // found here must have come from disk. The id has to come from its own load.
    PluginHarness fresh(make_store_plugin(scratch.path()));
    const Answer again = fresh.call("load", {{"path", "prefs/ui.json"}});
    ASSERT_TRUE(again.resolved);
    EXPECT_EQ(fresh.call("get", {{"rid", again.value}, {"key", "panes"}}).value, Json::array({1, 2}));
}

TEST_F(StorePluginTest, DefaultsAutoSaveAndReset) {
    // The file does not exist yet, so the store starts out with the defaults.
    const Json rid = load("auto.json", {{"defaults", {{"zoom", 1}}}, {"autoSave", true}});
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "zoom"}}), 1);
    call("set", {{"rid", rid}, {"key", "zoom"}, {"value", 2}});
    // The file is read straight after set answers, so the automatic save must be finished by then.
    EXPECT_EQ(Json::parse(std::ifstream(scratch / "auto.json")), Json::parse(R"({"zoom":2})"));
    // clear removes everything, defaults included, and leaves length 0; reset puts the defaults
    // back and, with autoSave on, writes them.
    call("clear", {{"rid", rid}});
    EXPECT_EQ(call("length", {{"rid", rid}}), 0);
    call("reset", {{"rid", rid}});
    EXPECT_EQ(Json::parse(std::ifstream(scratch / "auto.json")), Json::parse(R"({"zoom":1})"));
}

TEST_F(StorePluginTest, PathsStayInsideTheDataFolder) {
    // Each path fails in its own way: it climbs out, is absolute, is empty, climbs out after first
    // going down (`a/../../b.json` comes to `../b.json`), names the folder itself, or ends in a
    // slash and so names no file.
    for (const char* path : {"../escape.json", "/etc/passwd", "", "a/../../b.json", ".", "dir/"}) {
        const Answer answer = store->call("load", {{"path", path}});
        ASSERT_FALSE(answer.resolved) << path;
        EXPECT_EQ(answer.error, std::string("Store path must name a file inside the application data folder: ") + path);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.path().parent_path() / "escape.json"));
}

TEST_F(StorePluginTest, AnUnreadableFileFailsTheLoadAndIsLeftAsItWas) {
    { std::ofstream(scratch / "broken.json") << "{\"a\":1,\"a\":2}"; }
    // A key given twice makes the load fail instead of letting one of the values win, as a lenient
    // JSON parser would.
    const Answer answer = store->call("load", {{"path", "broken.json"}});
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, "Failed to load store broken.json: duplicate field `a`");
    std::ifstream kept(scratch / "broken.json");
    // The stream iterators read raw bytes without skipping white space, so this compares the file
    // byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"a\":1,\"a\":2}");

    std::filesystem::create_directories(scratch / "folder.json");
    // A folder at the store's path fails the load too.
    EXPECT_FALSE(store->call("load", {{"path", "folder.json"}}).resolved);

    // No load has succeeded in this test, so no id has been given out, 99 included.
    const Answer unknown = store->call("get", {{"rid", 99u}, {"key", "x"}});
    EXPECT_FALSE(unknown.resolved);
    EXPECT_EQ(unknown.error, "No store is loaded with id 99");
}

TEST_F(StorePluginTest, TheProgramsOwnFilesAreNoStores) {
    // The refusal goes beyond the exact names: it also covers them with something appended, with a
    // leading dot, without the extension, and behind a `./` that normalising removes.
    for (const char* path : {"settings.json", "./workspaces.json", "settings.json.previous", ".settings.77.tmp",
                             "settings", "workspaces.json.unreadable-1700000000"}) {
        const Answer answer = store->call("load", {{"path", path}});
        ASSERT_FALSE(answer.resolved) << path;
        EXPECT_EQ(answer.error, std::string("Store path names a file the program keeps for itself: ") + path);
    }
    // Further down, the names are the page's own.
    const Json rid = load("prefs/settings.json", {{"autoSave", true}});
    // autoSave makes this write to disk, so the two checks below show which of the two files the
    // store really uses.
    call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    EXPECT_TRUE(std::filesystem::exists(scratch / "prefs/settings.json"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "settings.json"));
}

TEST_F(StorePluginTest, APipeAtAStorePathIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((scratch / "pipe.json").c_str(), 0600), 0);
    // Watchdog: opening the pipe for reading would wait for a writer that never comes.
    auto answer = std::async(std::launch::async, [&] { return store->call("load", {{"path", "pipe.json"}}); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the load blocked";
    const Answer refused = answer.get();
    ASSERT_FALSE(refused.resolved);
    // The path itself is acceptable, so this is a failed load that gives the file's kind as the
    // reason, not a refused path.
    EXPECT_EQ(refused.error, "Failed to load store pipe.json: not a regular file");
}

TEST_F(StorePluginTest, AFailedSaveRemovesTheFoldersItCreated) {
    // The temporary file's name (the store's name with a dot, a pid and ".tmp") is too long.
    const std::string path = "made/by/save/" + std::string(250, 's');
    // The name of 250 characters is within Linux's limit of 255, so the load succeeds. The
    // temporary name adds at least six more, one of them a digit, and only the save fails.
    const Json rid = load(path, {{"autoSave", true}});
    const Answer answer = store->call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
    // "made/by/save/" is 13 characters long, so the quoted path holds 187 of the 250 letters
    // before the ellipsis.
    ASSERT_FALSE(answer.resolved);
    // The store's path is quoted up to its first 200 characters.
    EXPECT_EQ(answer.error, "Failed to save store " + path.substr(0, 200) + "\u2026: File name too long (os error 36)");
    // All three new folders must go, not just the innermost, so the check is on the topmost.
    EXPECT_FALSE(std::filesystem::exists(scratch / "made"));
}

TEST_F(StorePluginTest, AFailedSaveIsReportedAndKeepsTheChangeInMemory) {
    // Loaded while nothing is at `blocked`, because the file placed there next would get in the
    // way of the folder the save needs.
    const Json rid = load("blocked/store.json", {{"autoSave", true}});
    { std::ofstream(scratch / "blocked") << "a file where the folder belongs"; }
    const Answer answer = store->call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
    ASSERT_FALSE(answer.resolved);
    // Only the start is compared, which leaves the system's own reason open.
    EXPECT_TRUE(answer.error.starts_with("Failed to save store blocked/store.json: ")) << answer.error;
    // The page was told of the failure, yet the new value stays readable, so a later save can
    // still write it.
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "k"}}), "v");
}

}  // namespace
}  // namespace trevalune::shell
