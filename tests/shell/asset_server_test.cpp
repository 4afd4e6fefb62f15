/*
 * Checks how a request path becomes a served asset and how the security policy sent with HTML is
 * put together. The fixture packs a few small files into a compressed table, and context() joins
 * that table with a base policy and two hash sources for serve_asset. The last two tests call
 * percent_decode_lossy and document_policy directly and need no table.
 */
#include "shell/asset_server.h"

#include <gtest/gtest.h>

#include "asset_fixture.h"

namespace trevalune::shell {
namespace {
using testing::FixtureAssets;

// The eight-byte PNG signature followed by plain text: enough to be recognised by its leading
// bytes, though no decodable image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

class AssetServingTest : public ::testing::Test {
protected:
    FixtureAssets assets{{
        {"/index.html", "<!doctype html><title>doc</title>"},
        {"/about.html", "<p>about</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/assets/app-AbCd_9-x.js", "console.log(1)"},
        {"/assets/app-AbCd_9-x.css", "body{}"},
        {"/assets/logo-12345678.png", kPng},
        {"/assets/logo-raw.bin", kPng},
        {"/assets/data.bin", "plain bytes"},
    }};
    std::vector<std::string_view> hashes{"'sha256-one'", "'sha256-two'"};
    // Built anew on each call, so a test that changes `assets` first, as the broken-table test
    // does, gets the changed table.
    AppContext context() {
        AppContext built;
        built.assets = assets.table();
        built.security = SecurityConfig{"default-src 'self'; script-src 'self'", hashes, {}};
        return built;
    }
};

TEST_F(AssetServingTest, PathRulesPickTheAssetOrFallBackToTheDocument) {
    struct Case {
        const char* path;
        const char* key;
    };
    // A trailing slash makes no difference, and a name may stand for name.html or name/index.html.
    // Any path that matches nothing gets /index.html, a missing script included. Escapes are
    // decoded before the lookup: %2D is "-" and %73 is "s".
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/workspace/42/settings", "/index.html"},
        {"/assets/missing-00000000.js", "/index.html"},
        {"/assets/app%2DAbCd_9-x.js", "/assets/app-AbCd_9-x.js"},
        {"/assets/app-AbCd_9-x.j%73", "/assets/app-AbCd_9-x.js"},
        {"/%ff", "/index.html"},
    };
    for (const Case& c : cases) {
        auto served = serve_asset(context(), c.path);
        ASSERT_TRUE(served) << c.path << ": " << served.error_text();
        EXPECT_EQ(served->key, c.key) << c.path;
    }
}

TEST_F(AssetServingTest, BodiesAreDecompressedAndTypedBySignatureThenExtension) {
    struct Case {
        const char* path;
        const char* type;
        std::string body;
    };
    // logo-raw.bin and data.bin share an extension, so only their bytes tell them apart: the PNG
    // signature wins over .bin, and bytes without a known signature or extension end as
    // application/octet-stream.
    const Case cases[] = {
        {"/index.html", "text/html", "<!doctype html><title>doc</title>"},
        {"/assets/app-AbCd_9-x.js", "text/javascript", "console.log(1)"},
        {"/assets/app-AbCd_9-x.css", "text/css", "body{}"},
        {"/assets/logo-12345678.png", "image/png", kPng},
        {"/assets/logo-raw.bin", "image/png", kPng},
        {"/assets/data.bin", "application/octet-stream", "plain bytes"},
    };
    for (const Case& c : cases) {
        auto served = serve_asset(context(), c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
        EXPECT_EQ(std::string(served->body.begin(), served->body.end()), c.body) << c.path;
    }
}

TEST_F(AssetServingTest, OnlyHtmlDocumentsCarryThePolicy) {
    auto document = serve_asset(context(), "/about");
    ASSERT_TRUE(document);
    // The base policy already has 'self' in script-src, so it is not repeated; the two hashes
    // follow in their configured order.
    EXPECT_EQ(document->content_security_policy, "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two'");
    auto script = serve_asset(context(), "/assets/app-AbCd_9-x.js");
    ASSERT_TRUE(script);
    EXPECT_FALSE(script->content_security_policy);
}

TEST_F(AssetServingTest, BrokenTableIsAnErrorNotAnEmptyAnswer) {
    // The key stays in the table and only its compressed bytes change, so the lookup still
    // succeeds and the failure comes from the body. The error has to name the asset.
    assets.corrupt("/about.html");
    auto broken = serve_asset(context(), "/about");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error_text().find("/about.html"), std::string::npos) << broken.error_text();

    // Without a table even the fallback document is absent, so there is nothing to serve for "/".
    AppContext empty;
    EXPECT_FALSE(serve_asset(empty, "/"));
}

TEST(PercentDecoding, EscapesBecomeBytesAndInvalidUtf8BecomesReplacement) {
    EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
    // %41 is "A", while %zz has no hex digits and %4 is cut short, so both stay as written.
    EXPECT_EQ(percent_decode_lossy("%41%zz%4"), "A%zz%4");
    // Three escapes form one character, so UTF-8 can only be judged after all the bytes are
    // decoded.
    EXPECT_EQ(percent_decode_lossy("%E2%82%AC"), "\u20ac");
    EXPECT_EQ(percent_decode_lossy("x%FFy"), "x\ufffdy");
}

TEST(DocumentPolicy, AddsSelfOnceAndTheHashSourcesToScriptSrc) {
    const std::string_view six[] = {"'h1'", "'h2'", "'h3'", "'h4'", "'h5'", "'h6'"};
    const std::string_view inline_hashes[] = {"'i1'"};
    struct Case {
        const char* base;
        std::span<const std::string_view> inline_scripts;
        const char* policy;
    };
    // In turn: hashes appended to an existing script-src; a script-src added where there was none;
    // a source already present ('h2') kept in place and not repeated, with inline hashes last;
    // uneven spaces and semicolons evened out.
    const Case cases[] = {
        {"default-src 'self'; connect-src ipc:; script-src 'self'",
         {},
         "default-src 'self'; connect-src ipc:; script-src 'self' 'h1' 'h2' 'h3' 'h4' 'h5' 'h6'"},
        {"default-src 'self'", {}, "default-src 'self'; script-src 'self' 'h1' 'h2' 'h3' 'h4' 'h5' 'h6'"},
        {"script-src 'h2'; style-src 'self'", inline_hashes,
         "script-src 'h2' 'self' 'h1' 'h3' 'h4' 'h5' 'h6' 'i1'; style-src 'self'"},
        {"default-src  'self' ;script-src 'self'",
         {},
         "default-src 'self'; script-src 'self' 'h1' 'h2' 'h3' 'h4' 'h5' 'h6'"},
    };
    for (const Case& c : cases) EXPECT_EQ(document_policy(c.base, six, c.inline_scripts), c.policy) << c.base;
}

}  // namespace
}  // namespace trevalune::shell
