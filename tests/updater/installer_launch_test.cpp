/*
 * Stores signed files as downloaded updates, launches them and checks what the started program
 * saw, or that a refusal started nothing. Files go from store() to launch(), whose callback counts
 * requests to exit in place of ending the test process. A started program reports through the file
 * named by TREVALUNE_PROBE_OUT, so its result comes from another process and has to be waited for.
 */
#include "updater/installer_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/artifact_store.h"
#include "updater/release_identity.h"
#include "updater_fixture.h"

namespace trevalune::updater {
namespace {
using testing::read_file;
using testing::ScopedEnv;
using testing::UpdaterTest;
using testing::write_file;

class InstallerLaunchTest : public UpdaterTest {
protected:
    // Stores `bytes` as a downloaded update would, with its identity.
    std::filesystem::path store(const std::string& bytes, const std::string& hint = "run") {
        // The identity holds the digest and signature of these same bytes, so a stored file passes
        // verification until a test alters it or its identity.
        auto stored = runtime::store_persistent_bundle(hint, bytes, identity_text(sha256_of(bytes), sign(bytes)));
        EXPECT_TRUE(stored) << stored.error_text();
        return stored ? *stored : std::filesystem::path();
    }
    Result<void> launch(const std::filesystem::path& path) {
        return launch_installer_and_exit(path.string(), [this] { ++ended; });
    }
    // The probe's report, once it has written it; "" after the deadline.
    std::string probe_report() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // The probe writes a .partial file and renames it when finished, so once this name
            // exists its report is complete.
            if (std::filesystem::exists(probe_out)) return read_file(probe_out);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    static std::string probe_bytes() { return read_file(TREVALUNE_INSTALLER_PROBE); }

    int ended = 0;
    // Declared before probe_env, which is initialised from it; the variable is then set before the
    // test body runs, and the child inherits it.
    const std::filesystem::path probe_out = scratch / "probe-report";
    const ScopedEnv probe_env{"TREVALUNE_PROBE_OUT", probe_out.string()};
};

TEST_F(InstallerLaunchTest, StartsTheVerifiedFileDetachedWithTwoArguments) {
    const std::filesystem::path installer = store(probe_bytes());
    // A descriptor of ours that is not close-on-exec must still not reach the installer.
    const int leaky = ::open(installer.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaky, 0);
    const auto result = launch(installer);
    ::close(leaky);
    ASSERT_TRUE(result) << result.error_text();
    EXPECT_EQ(ended, 1);
    const std::string report = probe_report();
    // The installer is started by its resolved path, so both argv[0] and the target of fd 4 are
    // compared with the canonical form.
    const std::string canonical = std::filesystem::canonical(installer).string();
    EXPECT_EQ(report.substr(0, report.find("session-leader")), "arg " + canonical + "\narg /P\narg /R\n");
    EXPECT_NE(report.find("session-leader 1\n"), std::string::npos) << report;
    // Its standard streams on /dev/null, the installer file itself on 4, nothing else.
    const std::string fds = report.substr(report.find("fd "));
    // The probe leaves out its own report file and directory stream, so an inherited descriptor
    // would show here as an extra line and break the equality.
    EXPECT_EQ(fds, "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\nfd 4 " + canonical + "\n");
    // The store wrote 0600; the installer was made executable for its owner only.
    EXPECT_EQ(std::filesystem::status(installer).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(InstallerLaunchTest, IdentityAndContentFailuresStartNothing) {
    struct Case {
        std::string name;
        std::function<std::filesystem::path(const std::filesystem::path&)> spoil;  // returns the path to launch
        std::string error;
    };
    const auto identity_of = [](const std::filesystem::path& p) {
        return std::filesystem::path(p.string() + ".sha256");
    };
    const std::string script = "#!/bin/sh\nexit 0\n";
    const Case cases[] = {
        {"63 digits",
         [&](const auto& p) {
             // Dropping the first digit leaves 63 of 64; the signature line stays correct, so only
             // the digest's length is wrong.
             write_file(identity_of(p), sha256_of(script).substr(1) + "\n" + sign(script) + "\n");
             return p;
         },
         "Downloaded installer identity is malformed"},
        {"line 1 only",
         [&](const auto& p) {
             // The digest is right but there is no second line, so the signature is empty and
             // decodes to 0 bytes, not 64.
             write_file(identity_of(p), sha256_of(script));
             return p;
         },
         "Update signature is not 64-byte Ed25519"},
        {"identity removed",
         [&](const auto& p) {
             std::filesystem::remove(identity_of(p));
             return p;
         },
         "Trevalune runtime artifact does not exist"},
        {"one byte flipped",
         [&](const auto& p) {
             // Same length as the script, with 0 turned into 1; the identity still describes the
             // old bytes, so the digest differs.
             write_file(p, "#!/bin/sh\nexit 1\n");
             return p;
         },
         "Downloaded installer changed after verification"},
        {"outside updates",
         [&](const auto&) {
             // The file exists, so the error is about where it lies, not about a missing file.
             write_file(scratch / "x.run", script);
             return scratch / "x.run";
         },
         "Trevalune runtime artifact is outside its private managed root"},
        {"identity a folder",
         [&](const auto& p) {
             std::filesystem::remove(identity_of(p));
             std::filesystem::create_directory(identity_of(p));
             return p;
         },
         "Trevalune runtime artifact must be a regular file"},
        {"a folder",
         [&](const auto&) {
             std::filesystem::create_directory(updates_dir() / "dir");
             return updates_dir() / "dir";
         },
         "Trevalune runtime artifact must be a regular file"},
    };
    for (const Case& c : cases) {
        // Stored anew for each case, so every spoil starts from a file and identity that match.
        const std::filesystem::path stored = store(script);
        const auto result = launch(c.spoil(stored));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error_text(), c.error) << c.name;
        EXPECT_EQ(ended, 0) << c.name;
        // A folder left in the area would stop the next store.
        for (const auto& entry : std::filesystem::directory_iterator(updates_dir()))
            if (entry.is_directory()) std::filesystem::remove_all(entry.path());
    }
}

TEST_F(InstallerLaunchTest, CrLfIdentityIsAcceptedAndOnlyRealProgramsStart) {
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TREVALUNE_PROBE_OUT\"\n";
    const std::filesystem::path installer = store(script);
    write_file(installer.string() + ".sha256", sha256_of(script) + "\r\n" + sign(script) + "\r\n");
    const auto started = launch(installer);
    ASSERT_TRUE(started) << started.error_text();
    // Unlike the probe, the script prints "$@", which leaves out argv[0], so only the two
    // arguments appear.
    EXPECT_EQ(probe_report(), "/P\n/R\n");

    const Answer refused = call("install_trevalune_update", Json{{"path", (scratch / "missing.run").string()}});
    ASSERT_FALSE(refused.resolved);
    EXPECT_EQ(refused.error, "Trevalune runtime artifact does not exist");

    // Digest and signature match here, so the refusal comes from exec itself and its errno reaches
    // the caller; ended stays at 1 from the first launch.
    const auto text = launch(store("plain text, neither ELF nor #!\n"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error_text(), "Failed to launch installer: Exec format error (os error 8)");
    EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace trevalune::updater
