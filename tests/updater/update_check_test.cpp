/*
 * Serves manifests from the fixture's fake release server and tests what the update check makes of
 * them: the record it returns or the error it reports. entry() and manifest() build a document in
 * which a test changes what it needs, and check_with() publishes the text and runs the check. The
 * later tests cover a missing manifest, a host the certificate does not name, and the command that
 * wraps the check.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "updater_fixture.h"

namespace trevalune::updater {
namespace {
using testing::UpdaterTest;

const std::string kUrl = "https://releases.corventis.io/downloads/trevalune-manifest.json";
// Errors name the manifest URL that was tried before giving the reason.
const std::string kFailed = "All Trevalune update manifests failed: " + kUrl + ": ";

// The defaults make an acceptable entry. Their digest is in capitals, which the check accepts and
// answers in lower case.
Json entry(const std::string& url = "https://releases.corventis.io/d/setup.run",
           const std::string& sha = std::string(64, 'A'), const std::string& algorithm = "Ed25519",
           const std::string& key_id = "corventis-release-2026-02",
           const std::string& signature_url = "https://releases.corventis.io/d/setup.run.sig") {
    return Json{{"url", url},
                {"sha256", sha},
                {"signature", {{"algorithm", algorithm}, {"keyId", key_id}, {"url", signature_url}}}};
}

// `beta` holds a number, not an object, and checks still succeed, so its shape does not matter to
// them.
Json manifest(Json stable) { return Json{{"channels", {{"stable", std::move(stable)}, {"beta", 1}}}}; }

class UpdateCheckTest : public UpdaterTest {
protected:
    Result<TrevaluneUpdateInfo> check_with(const std::string& text) {
        serve("downloads/trevalune-manifest.json", text);
        return check_for_update();
    }
};

TEST_F(UpdateCheckTest, EachReasonInItsOrder) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The rows get further into the manifest step by step: channel, version, platforms, linux
    // artifact, its URL, the signature URL, the digest. Platforms set to null count as present but
    // hold no artifact, whereas a missing key has an error of its own. The last digest has 64
    // digits after a space, which is not trimmed.
    const Case cases[] = {
        {"{", "invalid JSON ("},
        {R"({"channels":{}})", "missing stable channel"},
        {R"({"channels":[]})", "missing stable channel"},
        {R"({"channels":{"stable":"1.4"}})", "missing stable version"},
        {manifest({{"version", "   "}, {"platforms", {}}}).dump(), "missing stable version"},
        {manifest({{"version", 14}, {"platforms", {}}}).dump(), "missing stable version"},
        {manifest({{"version", "1.4"}}).dump(), "missing platform artifacts"},
        {manifest({{"version", "1.4"}, {"platforms", nullptr}}).dump(), "missing linux artifact"},
        {manifest({{"version", "1.4"}, {"platforms", "x"}}).dump(), "missing linux artifact"},
        {manifest({{"version", "1.4"}, {"platforms", {{"windows-setup", entry()}}}}).dump(), "missing linux artifact"},
        {manifest({{"version", "1.4"}, {"platforms", {{"linux-setup", entry("https://elsewhere.test/a")}}}}).dump(),
         "artifact URL uses an untrusted release origin"},
        {manifest({{"version", "1.4"},
                   {"platforms",
                    {{"linux-setup", entry("https://releases.corventis.io/a", std::string(64, 'a'), "Ed25519",
                                           "corventis-release-2026-02", "https://releases.corventis.io:8443/s")}}}})
             .dump(),
         "signature URL uses an untrusted release origin"},
        {manifest(
             {{"version", "1.4"},
              {"platforms", {{"linux-setup", entry("https://releases.corventis.io/a", " " + std::string(64, 'a'))}}}})
             .dump(),
         "artifact SHA-256 is malformed"},
    };
    for (const Case& c : cases) {
        const auto result = check_with(c.text);
        ASSERT_FALSE(result) << c.text;
        // Only the start is compared, which leaves the details after "invalid JSON (" open.
        EXPECT_TRUE(result.error_text().starts_with(kFailed + c.reason)) << result.error_text();
    }
}

TEST_F(UpdateCheckTest, BrokenFirstEntryLetsTheSecondWin) {
    // An algorithm name in lower case, another key id and an entry with no signature each rule out
    // linux-setup. None of them ends the check: the linux-portable entry is used.
    for (const Json& broken :
         {entry("u", std::string(64, 'a'), "ed25519"), entry("u", std::string(64, 'a'), "Ed25519", "other"),
          Json{{"url", "u"}, {"sha256", 5}}}) {
        const auto result = check_with(
            manifest({{"version", "1.4"},
                      {"platforms",
                       {{"linux-setup", broken}, {"linux-portable", entry("https://releases.corventis.io/p.tar")}}}})
                .dump());
        ASSERT_TRUE(result) << result.error_text();
        EXPECT_EQ(result->artifact_kind, "linux-portable");
        EXPECT_EQ(result->download_url, "https://releases.corventis.io/p.tar");
    }
}

TEST_F(UpdateCheckTest, AnswerKeepsTheVersionAsWrittenAndLowersTheDigest) {
    const auto result = check_with(
        manifest({{"version", " 1.4.0 "}, {"notes", "Fixes"}, {"platforms", {{"linux-setup", entry()}}}}).dump());
    ASSERT_TRUE(result) << result.error_text();
    // Comparing the compact text also pins the order of the keys. The spaces in the version stay
    // in the answer, yet it still compares as newer than 1.3.28.
    EXPECT_EQ(to_compact_json(to_json(*result)),
              R"({"currentVersion":"1.3.28","latestVersion":" 1.4.0 ","updateAvailable":true,"notes":"Fixes",)"
              R"("artifactKind":"linux-setup","downloadUrl":"https://releases.corventis.io/d/setup.run",)"
              R"("sha256":")" +
                  std::string(64, 'a') + R"(","signatureUrl":"https://releases.corventis.io/d/setup.run.sig"})");

    // The same version is a result, not an error, and notes that are not a string become empty.
    const auto same =
        check_with(manifest({{"version", "1.3.28"}, {"notes", 3}, {"platforms", {{"linux-setup", entry()}}}}).dump());
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->update_available);
    EXPECT_EQ(same->notes, "");

    const auto requests = fake().requests_to("/downloads/trevalune-manifest.json");
    // One request for each check_with() above, so the second check did not reuse the first
    // manifest.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].at("method"), "GET");
    bool accept = false;
    for (const auto& header : requests[0].at("headers"))
        if (header[0] == "Accept") accept = header[1] == "application/json";
    EXPECT_TRUE(accept);
}

TEST_F(UpdateCheckTest, TransportFailuresAndStatusesAreTheClientsError) {
    std::filesystem::remove(content_dir() / "downloads/trevalune-manifest.json");
    const auto missing = check_for_update();  // the fake answers 404
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error_text().starts_with(kFailed)) << missing.error_text();
    EXPECT_NE(missing.error_text().find("404"), std::string::npos) << missing.error_text();

    // The fake answers for every host, but its certificate does not name this one.
    const testing::ScopedEnv unnamed("CORVENTIS_TREVALUNE_TEST_RELEASE_HOST", "unnamed.test");
    // The host is taken from the environment at the time of the check, so the variable set above
    // changes the URL of this one.
    const auto refused = check_for_update();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error_text().starts_with("All Trevalune update manifests failed: https://unnamed.test/downloads/"))
        << refused.error_text();
    // The TLS handshake fails on the name before any HTTP request is sent, so the fake's log does
    // not grow.
    EXPECT_TRUE(fake().requests().size() == 1u);  // only the 404 above reached it
}

TEST_F(UpdateCheckTest, CommandAnswersTheRecord) {
    serve("downloads/trevalune-manifest.json",
          manifest({{"version", "2.0"}, {"platforms", {{"linux-setup", entry()}}}}).dump());
    const Answer answer = call("check_trevalune_update");
    ASSERT_TRUE(answer.resolved) << answer.error;
    // The command's value uses the same key names as the record's JSON; 2.0 is above the current
    // 1.3.28, so the flag is true.
    EXPECT_EQ(answer.value.at("latestVersion"), "2.0");
    EXPECT_EQ(answer.value.at("updateAvailable"), true);
}

}  // namespace
}  // namespace trevalune::updater
