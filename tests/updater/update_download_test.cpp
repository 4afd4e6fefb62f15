/*
 * Runs download_update against the fake release host and checks what it stores and what it
 * refuses. publish serves an artefact with its detached signature and returns the three arguments
 * of a good call; the refusal table alters one of them per row. Results are read back from
 * updates_dir(), which updates_empty inspects after a failure. The closing test takes the same
 * route through the command with its JSON arguments.
 */
#include "updater/update_download.h"

#include <gtest/gtest.h>

#include "updater_fixture.h"

namespace trevalune::updater {
namespace {
using testing::entries_of;
using testing::read_file;
using testing::UpdaterTest;

class UpdateDownloadTest : public UpdaterTest {
protected:
    // An artefact and its signature, served; returns {url, sha256, signature url}.
    struct Published {
        std::string url, sha256, signature_url;
    };
    // Signs the raw bytes, not their digest, and serves the signature beside the artefact under
    // the same name plus ".sig". The digest is lower-case hex.
    Published publish(const std::string& name, const std::string& bytes) {
        return {serve("d/" + name, bytes), sha256_of(bytes), serve("d/" + name + ".sig", sign(bytes))};
    }
    // A folder that was not created yet counts as empty, since a refusal can come before it is
    // made.
    bool updates_empty() const { return !std::filesystem::exists(updates_dir()) || entries_of(updates_dir()).empty(); }
};

TEST_F(UpdateDownloadTest, StoresTheVerifiedArtefactWithItsIdentity) {
    const std::string bytes = "#!/bin/sh\necho installer\n";
    const Published release = publish("setup.run", bytes);
    // The query does not disturb the origin check, and the blanks and newline around the digest
    // are trimmed.
    const auto stored = download_update(release.url + "?x=1", "  " + release.sha256 + "\n", release.signature_url);
    ASSERT_TRUE(stored) << stored.error_text();
    const std::filesystem::path path = *stored;
    EXPECT_EQ(path.parent_path(), std::filesystem::canonical(updates_dir()));
    // The suffix comes from "setup.run"; the "?x=1" of the URL takes no part in it.
    EXPECT_EQ(path.extension(), ".run");
    EXPECT_EQ(read_file(path), bytes);
    // Two newline-ended lines: 64 hex digits, then the 88 Base64 characters of the 64-byte
    // signature, 154 bytes in total.
    EXPECT_EQ(read_file(path.string() + ".sha256"), release.sha256 + "\n" + sign(bytes) + "\n");
}

TEST_F(UpdateDownloadTest, RefusalsLeaveNoFile) {
    const std::string bytes(1000, 'x');
    const Published good = publish("a.bin", bytes);
    const std::string upper = [&] {
        std::string text = good.sha256;
        // toupper is undefined for negative values, hence the cast to unsigned char first.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    struct Case {
        std::string url, sha256, signature_url, error;
        // False where the refusal must come before any request goes out.
        bool sends = true;
    };
    // Some near misses: substr(1) leaves 63 hex digits, and 88 signature characters plus 937
    // blanks make 1025, one too many. The checksum message repeats the expected digest in the
    // caller's letter case.
    const Case cases[] = {
        {"https://elsewhere.test/d/a.bin", good.sha256, good.signature_url,
         "Refusing to download an update from an untrusted origin", false},
        {good.url + "#x", good.sha256, good.signature_url, "Refusing to download an update from an untrusted origin",
         false},
        {good.url, good.sha256, "http://releases.corventis.io/d/a.bin.sig",
         "Refusing to download an update signature from an untrusted origin", false},
        {serve("d/empty", ""), good.sha256, good.signature_url, "Downloaded update file is empty"},
        {good.url, good.sha256.substr(1), good.signature_url, "Update manifest contains an invalid SHA-256 identity"},
        {good.url, std::string(64, 'A'), good.signature_url,
         "Checksum mismatch for downloaded update (expected " + std::string(64, 'A') + ", got " + good.sha256 + ")"},
        {good.url, good.sha256, serve("d/other.sig", sign("other")),
         "Ed25519 verification failed for downloaded update"},
        {good.url, good.sha256, serve("d/short.sig", "QUJD"), "Update signature is not 64-byte Ed25519"},
        {good.url, good.sha256, serve("d/long.sig", sign(bytes) + std::string(1025 - 88, ' ')),
         "Update signature exceeds the release contract"},
        {good.url, good.sha256, serve("d/bad.sig", "\xFF" + sign(bytes)), "Failed to read update signature: "},
        {"https://releases.corventis.io/status/404", good.sha256, good.signature_url, "Download failed: "},
        {"https://releases.corventis.io/cut/1000", good.sha256, good.signature_url, "Failed to read update download: "},
        {good.url, good.sha256, "https://releases.corventis.io/status/500", "Signature download failed: "},
        // A redirect is not followed: its own body is the download.
        {"https://releases.corventis.io/redirect?to=/d/a.bin", good.sha256, good.signature_url, "Checksum mismatch"},
    };
    for (const Case& c : cases) {
        // Drops the requests of earlier rows, so the check below sees this call's alone.
        fake().forget_requests();
        const auto result = download_update(c.url, c.sha256, c.signature_url);
        ASSERT_FALSE(result) << c.url;
        // Compared as a prefix, because several messages go on with details the table leaves open.
        EXPECT_TRUE(result.error_text().starts_with(c.error)) << result.error_text();
        EXPECT_TRUE(updates_empty()) << c.error;
        if (!c.sends) {
            EXPECT_TRUE(fake().requests().empty()) << c.error;
        }
    }
    // Upper-case hex is the same identity; 1,024 signature bytes are read whole.
    const auto stored =
        download_update(good.url, upper, serve("d/padded.sig", "\n" + sign(bytes) + std::string(1024 - 89, ' ')));
    // One newline, 88 characters and 935 blanks make exactly 1024, and the blanks on both sides do
    // not spoil the signature.
    EXPECT_TRUE(stored) << stored.error_text();
}

TEST_F(UpdateDownloadTest, SizeLimitOfTheArtefact) {
    // Signs unrelated bytes, which does no harm: the calls below report the size or the checksum
    // instead.
    const std::string signature_url = serve("d/any.sig", sign("x"));
    const auto over =
        download_update("https://releases.corventis.io/bytes/524288001", std::string(64, 'a'), signature_url);
    ASSERT_FALSE(over);
    // 500 * 1024 * 1024 is 524288000, so one byte more is refused.
    EXPECT_EQ(over.error_text(), "Downloaded update exceeds the 500 MiB release contract");
    // Exactly the limit passes the size check and reaches the checksum.
    const auto at_limit =
        download_update("https://releases.corventis.io/bytes/524288000", std::string(64, 'a'), signature_url);
    ASSERT_FALSE(at_limit);
    EXPECT_TRUE(at_limit.error_text().starts_with("Checksum mismatch for downloaded update")) << at_limit.error_text();
    EXPECT_TRUE(updates_empty());
}

TEST_F(UpdateDownloadTest, CommandAnswersThePath) {
    const Published release = publish("setup", "payload");
    const Answer answer =
        call("download_trevalune_update",
             Json{{"url", release.url}, {"sha256", release.sha256}, {"signatureUrl", release.signature_url}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    const std::filesystem::path path = answer.value.get<std::string>();
    // "setup" has no suffix of its own, so the stored file gets ".update".
    EXPECT_EQ(path.extension(), ".update");
    EXPECT_EQ(read_file(path), "payload");
}

}  // namespace
}  // namespace trevalune::updater
