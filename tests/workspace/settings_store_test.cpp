/*
 * Exercises SettingsStore and write_atomic on real files: loading, saving, setting unusable files
 * aside and recovering from a replacement that was cut short. load_from_disk fills the store and
 * returns a notice when the file could not be used, get reads the values in memory, and save
 * changes those values and writes the file. Tests that touch the disk make their own scratch
 * directory, so they share no files. The last test kills a saving child process again and again
 * and checks what the next load finds.
 */
#include "workspace/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <regex>

#include "test_support/files.h"
#include "test_support/gone_pid.h"
#include "test_support/scratch_dir.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::entries_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A record that differs from the defaults in every key.
AppSettings named(const std::string& theme) {
    AppSettings settings;
    // The theme is worked into each text field, so two records made from different themes disagree
    // in all of them, and a mixture of both compares equal to neither.
    settings.theme = theme;
    settings.default_shell = "/bin/" + theme;
    settings.corventis_cli_path = "/opt/" + theme;
    settings.show_report_panel = false;
    settings.last_workspace_id = theme + "-workspace";
    settings.veltrane_url = "https://veltrane." + theme + ".test";
    settings.template_url = "https://templates." + theme + ".test";
    settings.comfort_prompt_enabled = false;
    settings.kiv_auto_route = false;
    settings.tools_tab = theme + "-tab";
    return settings;
}

// The name a save in this process uses for its temporary file. The pid is part of it, so a test
// can occupy that name beforehand or look for it afterwards.
std::string temporary_name() { return ".settings." + std::to_string(::getpid()) + ".tmp"; }

TEST(SettingsStore, PathInTheDataDirectoryOrTheCurrentOne) {
    EXPECT_EQ(settings_path(fs::path("/data/app")), fs::path("/data/app/settings.json"));
    EXPECT_EQ(settings_path(std::nullopt), fs::path("./settings.json"));
}

TEST(SettingsStore, FirstSaveCreatesTheFolderAndTheFileWithoutBackup) {
    ScratchDir scratch;
    const fs::path data = scratch / "new/data";
    SettingsStore store(settings_path(data));
    // A missing file is an ordinary first start: no notice, the defaults in force, and no folder
    // made. The folder, with its missing parent, appears at the first save.
    EXPECT_EQ(store.load_from_disk(), std::nullopt);
    EXPECT_EQ(store.get(), AppSettings{});
    EXPECT_FALSE(fs::exists(data));

    const auto saved = store.save(named("alpha"));
    ASSERT_TRUE(saved) << saved.error_text();
    EXPECT_EQ(*saved, named("alpha"));
    EXPECT_EQ(read_file(data / "settings.json"), settings_file_text(named("alpha")));
    EXPECT_EQ(entries_of(data), std::vector<std::string>{"settings.json"});
}

TEST(SettingsStore, SaveOverAnExistingFileLeavesNoBackup) {
    // Both staging modes have to end in the same state: the new text in place and nothing beside
    // it.
    for (const BackupStaging staging : {BackupStaging::hard_link, BackupStaging::rename}) {
        ScratchDir scratch;
        write_file(scratch / "settings.json", settings_file_text(named("old")));
        // A stale file under the backup name must not stop the save, and it has to be gone
        // afterwards too.
        write_file(scratch / "settings.json.previous", "left by an earlier failure");
        ASSERT_TRUE(write_atomic(scratch / "settings.json", settings_file_text(named("new")), staging));
        EXPECT_EQ(read_file(scratch / "settings.json"), settings_file_text(named("new")));
        EXPECT_EQ(entries_of(scratch.path()), std::vector<std::string>{"settings.json"});
    }
}

TEST(SettingsStore, LoadsTheFileAndMigratesOnlyInMemory) {
    ScratchDir scratch;
    AppSettings stored = named("alpha");
    // The added slash makes the stored text differ from the constant, so the load has to ignore it
    // to find the match.
    stored.template_url = std::string(kRetiredTemplateUrl) + "/";
    write_file(scratch / "settings.json", settings_file_text(stored));

    SettingsStore store(settings_path(scratch.path()));
    EXPECT_EQ(store.load_from_disk(), std::nullopt);
    AppSettings expected = stored;
    expected.template_url = default_template_url();
    EXPECT_EQ(store.get(), expected);
    // The file still has the old address byte for byte, because loading does not write. The new
    // address gets there once the loaded values are saved.
    EXPECT_EQ(read_file(scratch / "settings.json"), settings_file_text(stored));
}

TEST(SettingsStore, UnusableFileKeepsEveryDefaultAndIsKeptAside) {
    // Each text also holds a usable value that differs from the defaults, so a reader that applied
    // keys before it met the fault would be caught. In the last one \xC3 opens a two-byte UTF-8
    // character, but \x28 cannot continue it.
    const std::string unusable[] = {
        R"({"theme": "light"})",                                          // showReportPanel missing
        R"({"theme": "light", "showReportPanel": false, "theme": "x"})",  // a key twice
        R"({"theme": "light", "showReportPanel": null})",
        R"({"theme": "light", "showReportPanel": false} trailing)",
        "\xEF\xBB\xBF{\"theme\": \"light\", \"showReportPanel\": false}",
        "{\"theme\": \"\xC3\x28\", \"showReportPanel\": false}",
    };
    for (const std::string& bytes : unusable) {
        ScratchDir scratch;
        write_file(scratch / "settings.json", bytes);
        SettingsStore store(settings_path(scratch.path()));
        const auto notice = store.load_from_disk();
        EXPECT_EQ(store.get(), AppSettings{}) << bytes;
        ASSERT_TRUE(notice.has_value()) << bytes;
        EXPECT_NE(notice->find("settings.json could not be used ("), std::string::npos) << *notice;

        const auto names = entries_of(scratch.path());
        // A single entry means the file was moved rather than copied: settings.json is gone, and
        // the bytes survive under the new name for the user to look at.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(settings\.json\.unreadable-\d+)"))) << names[0];
        EXPECT_EQ(read_file(scratch.path() / names[0]), bytes);
    }
}

TEST(SettingsStore, APipeAtTheFileIsKeptAsideAtOnceAndTheDefaultsHold) {
    ScratchDir scratch;
    // An ordinary blocking open for reading waits on a pipe without a writer, so the load has to
    // turn it down without such an open.
    ASSERT_EQ(::mkfifo((scratch / "settings.json").c_str(), 0600), 0);
    SettingsStore store(settings_path(scratch.path()));
    // Watchdog: opening the pipe for reading would wait for a writer that never comes.
    auto loaded = std::async(std::launch::async, [&] { return store.load_from_disk(); });
    // The thirty seconds only limit a failing run; wait_for returns as soon as the load is done.
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the load blocked";
    const auto notice = loaded.get();
    ASSERT_TRUE(notice.has_value());
    EXPECT_NE(notice->find("settings.json could not be used (not a regular file); kept aside as "), std::string::npos)
        << *notice;
    EXPECT_EQ(store.get(), AppSettings{});
    // With the pipe moved out of the way, the save can put a regular file at the same path.
    ASSERT_TRUE(store.save(named("new")));
    EXPECT_EQ(read_file(scratch / "settings.json"), settings_file_text(named("new")));
}

TEST(SettingsStore, LeftoverTemporariesOfAKilledSaveGoAtTheNextLoad) {
    ScratchDir scratch;
    // The name has the form of temporary_name() with another pid, so the load must recognise
    // leftovers by their pattern and not just by its own number.
    const std::string leftover = ".settings." + std::to_string(testing::gone_pid()) + ".tmp";
    write_file(scratch / leftover, "half a save");
    write_file(scratch / "settings.json", settings_file_text(named("kept")));
    SettingsStore store(settings_path(scratch.path()));
    EXPECT_EQ(store.load_from_disk(), std::nullopt);
    EXPECT_EQ(store.get(), named("kept"));
    EXPECT_EQ(entries_of(scratch.path()), std::vector<std::string>{"settings.json"});
}

TEST(SettingsStore, ReadsTheBackupWhenACutShortReplacementLeftOnlyThat) {
    ScratchDir scratch;
    // This is what remains if a replacement stops after the old file took the backup name and
    // before the new one arrived. The load treats it as an ordinary start, hence no notice.
    write_file(scratch / "settings.json.previous", settings_file_text(named("kept")));
    SettingsStore store(settings_path(scratch.path()));
    EXPECT_EQ(store.load_from_disk(), std::nullopt);
    EXPECT_EQ(store.get(), named("kept"));
}

TEST(SettingsStore, FailedStageLeavesTheFileAndDropsTheTemporary) {
    for (const BackupStaging staging : {BackupStaging::hard_link, BackupStaging::rename}) {
        ScratchDir scratch;
        write_file(scratch / "settings.json", settings_file_text(named("old")));
        fs::create_directories(scratch / "settings.json.previous/inside");  // the backup name is taken
        const auto written = write_atomic(scratch / "settings.json", settings_file_text(named("new")), staging);
        ASSERT_FALSE(written);
        // Linux reports error 21, EISDIR, both for unlinking a directory and for renaming a file
        // over one. The prefix tells this step apart from a failure to write the temporary file,
        // which the next test shows without a prefix.
        EXPECT_EQ(written.error_text(), "Failed to stage existing settings: Is a directory (os error 21)");
        EXPECT_EQ(read_file(scratch / "settings.json"), settings_file_text(named("old")));
        // Staging comes after the temporary file is written, so a failure here has to remove it
        // again.
        EXPECT_FALSE(fs::exists(scratch / temporary_name()));
    }
}

TEST(SettingsStore, FailedSaveKeepsTheNewValuesInMemory) {
    ScratchDir scratch;
    write_file(scratch / "settings.json", settings_file_text(named("old")));
    fs::create_directories(scratch / temporary_name() / "inside");  // the temporary file cannot be made

    SettingsStore store(settings_path(scratch.path()));
    store.load_from_disk();
    const auto saved = store.save(named("new"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error_text(), "Is a directory (os error 21)");
    // The values in memory change even though the write fails, so the user's choice holds for this
    // run while the disk keeps the old record.
    EXPECT_EQ(store.get(), named("new"));
    EXPECT_EQ(read_file(scratch / "settings.json"), settings_file_text(named("old")));
    EXPECT_TRUE(fs::exists(scratch / temporary_name() / "inside"));  // not ours to remove

    // The root path has no file name to write to, so it gets a message of its own instead of a
    // system error.
    EXPECT_EQ(write_atomic("/", "{}").error_text(), "Invalid settings path");
}

// A process saving in a loop is killed at arbitrary moments; whatever moment it was, settings.json is
// there and holds one of the two records it was alternating between, never something unreadable
// (which would leave the defaults in force).
TEST(SettingsStoreCrashWindow, EveryLoadAfterAKillReadsTheOldOrTheNewRecord) {
    ScratchDir scratch;
    const AppSettings first = named("alpha"), second = named("beta");
    // The seed saves serve two ends: they measure how long a save takes on this machine, and they
    // put settings.json in place, so that the existence check below is fair from round 0 on.
    SettingsStore seed(settings_path(scratch.path()));
    const auto timed_from = std::chrono::steady_clock::now();
    constexpr int kTimedSaves = 5;
    for (int save = 0; save < kTimedSaves; ++save) ASSERT_TRUE(seed.save(first));
    const auto one_save = (std::chrono::steady_clock::now() - timed_from) / kTimedSaves;
    // The fixed seed repeats the same random sequence in each run. Where a kill lands still varies
    // with the measured time and the scheduling.
    std::mt19937 random(20240611);
    // The bound is in clock ticks. With nanosecond ticks and a save of 2 ms, one_save.count() is
    // 2,000,000 and the delay lies between 0 and 4,000,000 ticks, that is up to 4 ms.
    std::uniform_int_distribution<long long> within_two_saves(0, 2 * one_save.count());

    constexpr int kKills = 150;
    for (int round = 0; round < kKills; ++round) {
        int progress[2];
        // The pipe tells the parent when a save is complete. A new one for each round keeps bytes
        // of an earlier child out of the count.
        ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            // The child leaves only through _exit or a signal. Returning from here would run the
            // destructors of objects it got through fork, the ScratchDir among them, and carry on
            // with the parent's tests.
            SettingsStore store(settings_path(scratch.path()));
            for (long save = 0; save < 100'000; ++save) {  // bounded; the parent kills it long before
                (void)store.save(save % 2 == 0 ? second : first);
                const char tick = 1;
                // One byte for each finished save. If the parent is gone, the pipe has no reader,
                // and the child ends here through SIGPIPE or the failed write.
                if (::write(progress[1], &tick, 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(progress[1]);
        // Once the child has completed a save, let it run on for a random part of the next one or
        // two (busy, on the clock: this spreads the kills, it waits for nothing) and kill it there.
        char tick;
        // The parent has closed its own write end, so if the child dies before its first save this
        // read returns 0 instead of waiting for ever. A read interrupted by a signal is tried
        // again.
        while (::read(progress[0], &tick, 1) < 0 && errno == EINTR) {}
        const auto kill_at =
            std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(within_two_saves(random));
        while (std::chrono::steady_clock::now() < kill_at) {}
        ::kill(child, SIGKILL);
        int status = 0;
        // kill only sends the signal. Waiting for the child makes sure it has stopped before its
        // files are examined, and it leaves no zombie process behind.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(progress[0]);
        // A child that finished its loop or failed a write would have exited normally, and such a
        // round says nothing about kills.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the saving child ended on its own";

        // The file itself is checked first, because a load would also be content with the backup
        // alone.
        ASSERT_TRUE(fs::exists(scratch / "settings.json")) << "round " << round;
        SettingsStore loaded(settings_path(scratch.path()));
        const auto notice = loaded.load_from_disk();
        ASSERT_EQ(notice, std::nullopt) << "round " << round;
        const AppSettings got = loaded.get();
        // Either record is right, as the kill may fall before or after the switch. Comparing whole
        // records rules out a mixture of the two.
        ASSERT_TRUE(got == first || got == second) << "round " << round << ": " << to_compact_json(to_json(got));
    }
}

}  // namespace
}  // namespace trevalune
