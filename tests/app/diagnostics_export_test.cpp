/*
 * Exports the support document into scratch folders and checks its exact text, the folder it lands
 * in, the log excerpt it holds and the failures. A clock object supplies the time and the uuid, so
 * the file name and correlation id are predictable. The export reads the log, detects the CLI on
 * PATH, picks an output folder, writes the file and then logs one line. A failed export leaves the
 * log as it was.
 */
#include "app/diagnostics_export.h"

#include <gtest/gtest.h>

#include "test_support/app_fixture.h"
#include "test_support/files.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::entries_of;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

constexpr std::chrono::seconds kAt{1'760'000'000};

// Downloads and the bin folder on PATH are not created here, so a test starts with no download
// folder and no CLI. XDG_CONFIG_HOME is unset so that the user's folder settings are read from
// .config under the scratch home.
class DiagnosticsExportTest : public testing::AppTest {
protected:
    DiagnosticsExportTest() : AppTest(command_table(), DataDir::in_scratch) {}

    ScopedEnv home{"HOME", (scratch / "home").string()};
    ScopedEnv config_home = ScopedEnv::unset("XDG_CONFIG_HOME");
    ScopedEnv path{"PATH", (scratch / "bin").string()};
    const fs::path log = scratch / "rt/logs/trevalune.log";
    const fs::path downloads = scratch / "home/Downloads";

    // Pins the two things that differ between runs, the time and the uuid. The extra 999 ms show
    // that the seconds are cut and not rounded, as the name still ends in 1760000000. The counter
    // behind draws is captured by pointer and has to outlive the clock.
    DiagnosticsClock fixed_clock(int* draws = nullptr) const {
        DiagnosticsClock clock;
        clock.now = [] { return std::chrono::system_clock::time_point(kAt + std::chrono::milliseconds(999)); };
        clock.new_uuid = [draws] {
            if (draws) ++*draws;
            return std::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
        };
        return clock;
    }

    Result<std::string> run(const DiagnosticsClock& clock) { return export_diagnostics(state, clock); }
};

TEST_F(DiagnosticsExportTest, GoldenDocumentAndOneLogLine) {
    fs::create_directories(downloads);
    write_file(log, "[t] earlier line\n");
    write_file(scratch / "bin/corventis", "#!/bin/sh\n");
    // Detection needs an executable file, though the script is empty.
    fs::permissions(scratch / "bin/corventis", fs::perms::owner_all);

    const auto written = run(fixed_clock());
    ASSERT_TRUE(written) << written.error_text();
    const fs::path file = downloads / "corventis-trevalune-support-1760000000.json";
    EXPECT_EQ(*written, file.string());
    const std::string settings = to_compact_json(to_json(state.settings_store.get()));
    // Parsing again through SortedJson puts the settings' keys in the order the document uses.
    const std::string expected_settings = SortedJson::parse(settings).dump(2);
    std::string indented;  // the settings object one level in
    for (const char c : expected_settings) {
        indented += c;
        if (c == '\n') indented += "  ";
    }
    // The correlation id is "tv-", the seconds and the uuid without its hyphens. The log excerpt
    // holds just the earlier line, because the export's own line is added later.
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"cli\": {\n"
              "    \"detected\": true,\n"
              "    \"path\": \"" +
                  (scratch / "bin/corventis").string() +
                  "\"\n"
                  "  },\n"
                  "  \"correlationId\": \"tv-1760000000-0f1e2d3c4b5a49788695a4b3c2d1e0f9\",\n"
                  "  \"createdAtUnix\": 1760000000,\n"
                  "  \"diagnosticLog\": \"[t] earlier line\\n\",\n"
                  "  \"platform\": \"linux\",\n"
                  "  \"privacy\": \"No Corventis auth token, password, or BYOK API key is included.\",\n"
                  "  \"schemaVersion\": 1,\n"
                  "  \"settings\": " +
                  indented +
                  ",\n"
                  "  \"trevaluneVersion\": \"1.3.28\",\n"
                  "  \"workspaceCount\": 0\n"
                  "}");
    ASSERT_TRUE(read_file(log).starts_with("[t] earlier line\n"));
    // The earlier line is 17 bytes long with its line break, so the rest is what the export added.
    const std::string added = read_file(log).substr(17);
    EXPECT_TRUE(added.ends_with(
        "] diagnostics exported correlation_id=tv-1760000000-0f1e2d3c4b5a49788695a4b3c2d1e0f9 path=" + file.string() +
        "\n"))
        << added;
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
    EXPECT_EQ(entries_of(downloads), std::vector<std::string>{file.filename().string()});  // no temporary left
}

TEST_F(DiagnosticsExportTest, LogTailIsTheLastMebibyte) {
    const std::string exact(kDiagnosticLogTailBytes, 'a');
    write_file(log, exact);
    EXPECT_EQ(diagnostic_log_tail(log), exact);
    write_file(log, "b" + exact);
    EXPECT_EQ(diagnostic_log_tail(log), exact);  // one byte more loses the first
    // The two-byte character makes the file one byte too long, so the cut falls inside it. The
    // orphaned second byte becomes U+FFFD, which takes three bytes, so the result is slightly
    // longer than the limit.
    write_file(log, "\xc3\xa9" + std::string(kDiagnosticLogTailBytes - 1, 'a'));
    EXPECT_EQ(diagnostic_log_tail(log),
              "\xef\xbf\xbd" + std::string(kDiagnosticLogTailBytes - 1, 'a'));  // cut mid-character
    // A missing log is told apart from an empty one.
    EXPECT_EQ(diagnostic_log_tail(scratch / "nope"), std::nullopt);
}

TEST_F(DiagnosticsExportTest, NoLogNoCliNoDownloadsFolder) {
    const auto written = run(fixed_clock());
    ASSERT_TRUE(written) << written.error_text();
    EXPECT_EQ(fs::path(*written).parent_path(), data);  // beside workspaces.json
    const SortedJson document = SortedJson::parse(read_file(*written));
    EXPECT_EQ(document["diagnosticLog"], "No diagnostic log was found.");
    EXPECT_EQ(document["cli"].dump(), R"({"detected":false,"path":null})");

    // The same second again: the same name, replaced; the correlation id is new each time.
    int draws = 0;
    // The name holds just the seconds, so an export in the same second writes to the same path.
    ASSERT_EQ(run(fixed_clock(&draws)).value(), *written);
    EXPECT_EQ(draws, 1);
}

TEST_F(DiagnosticsExportTest, ConfiguredDownloadsFolderAndFailures) {
    // The test does not create Fetched; the export has to make the configured folder itself.
    write_file(scratch / "home/.config/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    const auto configured = run(fixed_clock());
    ASSERT_TRUE(configured) << configured.error_text();
    EXPECT_EQ(fs::path(*configured).parent_path(), scratch / "home/Fetched");

    // A link planted at the file's name is replaced, not followed.
    write_file(scratch / "victim", "keep");
    // The previous export sits at this name and has to go before the link can be made.
    fs::remove(*configured);
    fs::create_symlink(scratch / "victim", *configured);
    ASSERT_TRUE(run(fixed_clock()));
    EXPECT_EQ(read_file(scratch / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(*configured));

    const std::string log_before = read_file(log);
    // The configured folder is now a plain file, so creating the directory fails with EEXIST,
    // which is error 17.
    write_file(scratch / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/a-file\"\n");
    write_file(scratch / "home/a-file", "x");
    const auto blocked = run(fixed_clock());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error_text(), "Could not create diagnostics output directory: File exists (os error 17)");
    EXPECT_EQ(read_file(log), log_before);  // no line after a failure

    DiagnosticsClock before_epoch = fixed_clock();
    // Five seconds before 1970 has no valid count of Unix seconds, so the export must report an
    // error and not write a negative one.
    before_epoch.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-5)); };
    EXPECT_TRUE(run(before_epoch).error_text().starts_with("System clock error: "));
}

TEST_F(DiagnosticsExportTest, CommandRowAnswersThePath) {
    // The command uses the real clock, so the test can check the path up to the seconds but no
    // further.
    const Answer answer = call("export_diagnostics");
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(data.string() + "/corventis-trevalune-support-"));
}

}  // namespace
}  // namespace trevalune
