/*
 * Checks the updater's text rules with rows of input and expected result: signature verification,
 * allowed download addresses, version order, extension hints and the lines of the identity file.
 * The tests need no fixture or network and share no state. Each table's loop prints the failing
 * input, which identifies the row.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "updater/release_identity.h"
#include "updater/release_origin.h"
#include "updater/release_signature.h"
#include "updater/update_check.h"
#include "updater/update_download.h"

namespace trevalune::updater {
namespace {

// Decodes a key strictly: no characters are ignored, and without an end pointer the whole text
// must be Base64. The length check catches a short key, which would leave zeros at the end. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
ReleaseKey key_from_base64(const char* text) {
    ReleaseKey key{};
    std::size_t length = 0;
    EXPECT_EQ(sodium_base642bin(key.data(), key.size(), text, std::strlen(text), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_EQ(length, key.size());
    return key;
}

// RFC 8032, section 7.1, test 2: a one-byte message 0x72.
TEST(ReleaseSignature, Rfc8032VectorAndStrictBase64) {
    // sodium_init gives 0 the first time and 1 when already initialised; only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    const ReleaseKey key = key_from_base64("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
    const std::string good = "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==";
    struct Case {
        std::string message, signature;
        const char* error;  // nullptr: verifies
    };
    // Whitespace is accepted around the signature but not inside it. The good text has 88
    // characters for 64 bytes; the last one before the padding carries 4 unused bits, and B sets
    // one of them. 84 letters A are well-formed but decode to 84 / 4 * 3 = 63 bytes, so they fail
    // on length.
    const Case cases[] = {
        {"\x72", good, nullptr},
        {"\x72", " \t\r\n" + good + "\r\n  ", nullptr},
        {"\x72", good.substr(0, 85) + "B==", "Update signature is not valid Base64"},  // trailing bits set
        {"\x72", good.substr(0, 86), "Update signature is not valid Base64"},          // padding missing
        {"\x72", good.substr(0, 40) + "\n" + good.substr(40), "Update signature is not valid Base64"},
        {"\x72", good + "=", "Update signature is not valid Base64"},
        {"\x72", std::string(84, 'A'), "Update signature is not 64-byte Ed25519"},
        {"\x72", "", "Update signature is not 64-byte Ed25519"},
        {"\x73", good, "Ed25519 verification failed for downloaded update"},
        {"", good, "Ed25519 verification failed for downloaded update"},
    };
    for (const Case& c : cases) {
        const auto result = verify_signature_with_key(c.message, c.signature, key);
        if (!c.error)
            EXPECT_TRUE(result) << c.signature << ": " << result.error_text();
        else {
            ASSERT_FALSE(result) << c.signature;
            EXPECT_EQ(result.error_text(), c.error) << c.signature;
        }
    }
}

TEST(ReleaseOrigin, OnlyHttpsOnTheReleaseHostAndPort443) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The host is compared without regard to case and may end in a dot, while the scheme must be
    // lower case. A port must be written exactly 443, so an empty port and 0443 fail. A fragment
    // is refused even when empty, but a query is allowed.
    const Case cases[] = {
        {"https://releases.corventis.io/downloads/a.bin", true},
        {"https://RELEASES.Corventis.IO/a", true},
        {"https://releases.corventis.io./a", true},
        {"https://releases.corventis.io:443/a", true},
        {"https://releases.corventis.io", true},
        {" https://releases.corventis.io/a?x=1 ", true},
        {"http://releases.corventis.io/a", false},
        {"HTTPS://releases.corventis.io/a", false},
        {"https://releases.corventis.io:8443/a", false},
        {"https://releases.corventis.io:/a", false},
        {"https://releases.corventis.io:0443/a", false},
        {"https://releases.corventis.io:443:443/a", false},
        {"https://user@releases.corventis.io/a", false},
        {"https://releases.corventis.io/a#x", false},
        {"https://releases.corventis.io/a?#", false},
        {"https://[::1]/a", false},
        {"https://releases.corventis.io.evil/a", false},
        {"https://host.evil/a", false},
        {"https:///a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(release_url_allowed(c.url), c.allowed) << c.url;
}

TEST(ReleaseVersions, IsNewer) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.3.29", "1.3.28", true},
        {"v1.4", "1.3.28", true},
        {"vv1.4", "1.3.28", true},
        {"1.3.28.1", "1.3.28", true},
        {"1.10", "1.9", true},
        {" 1.4.0 ", "1.3.28", true},
        {"1.3.28", "1.3.28", false},
        {"1.3.28-rc2", "1.3.28", false},
        {"V2", "1.3.28", false},
        {"1.3", "1.3.0", false},
        {"99999999999999999999", "1", false},  // 20 digits past 64 bits read as 0
        {"18446744073709551615", "18446744073709551614", true},
        {"99999999999999999999.1", "0.2", false},
        {"2x.0", "1.9", true},
        {"", "0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(ReleaseDownloadNames, ExtensionHint) {
    struct Case {
        const char* url;
        const char* hint;
    };
    // The hint follows the last dot of the last segment, once query and fragment are cut off. A
    // dot that starts the name does not count, so .bashrc gives the fallback, but a dot at the end
    // gives an empty hint.
    const Case cases[] = {
        {"https://releases.corventis.io/d/setup.exe?x=1", "exe"},
        {"https://releases.corventis.io/d/setup.exe#frag", "exe"},
        {"https://releases.corventis.io/d/setup", "update"},
        {"https://releases.corventis.io/d/setup.", ""},
        {"https://releases.corventis.io/d/.bashrc", "update"},
        {"https://releases.corventis.io/d/a.tar.gz", "gz"},
        {"https://releases.corventis.io/d/", "update"},
        {"https://releases.corventis.io/d/..", "update"},
        {"https://releases.corventis.io", "io"},  // no path: the host is the last segment
    };
    for (const Case& c : cases) EXPECT_EQ(extension_hint(c.url), c.hint) << c.url;
}

TEST(ReleaseIdentity, LinesOfTheIdentityFile) {
    const std::string digest(64, 'a');
    const auto crlf = read_identity(digest + "\r\n sig== \r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->digest, digest);
    EXPECT_EQ(crlf->signature, "sig==");
    // A digest alone is accepted, in capitals too; the empty signature is left for signature
    // verification to refuse.
    const auto one_line = read_identity(std::string(64, 'F'));
    ASSERT_TRUE(one_line);
    EXPECT_EQ(one_line->signature, "");
    EXPECT_FALSE(read_identity(std::string(63, 'a') + "\nsig\n"));
    // 64 characters long, but g is no hexadecimal digit.
    EXPECT_FALSE(read_identity(std::string(63, 'a') + "g\nsig\n"));
    EXPECT_FALSE(read_identity(""));
    // The writer trims the signature and ends both lines, a form read_identity takes.
    EXPECT_EQ(identity_text(digest, "  sig==\n"), digest + "\nsig==\n");
}

}  // namespace
}  // namespace trevalune::updater
