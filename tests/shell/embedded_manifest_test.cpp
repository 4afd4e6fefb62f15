// The manifest as the build generated it, against the interface build it was made from.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "app/app_info.h"
#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/grants.h"
#include "test_support/files.h"

namespace trevalune::shell {
namespace {
using testing::read_file;

// Every file of the interface build, by its URL path.
std::map<std::string, std::string> built_files() {
    // Keys are "/" plus the path relative to the build directory, with forward slashes on every
    // platform: assets/a.js becomes /assets/a.js, the form the asset table uses. If the directory
    // does not exist, the iterator throws and the calling test fails.
    std::map<std::string, std::string> files;
    const std::filesystem::path root(TREVALUNE_UI_DIST);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files["/" + entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
    return files;
}

// Each test gets a fresh context taken from the embedded data, and none of them changes it.
class EmbeddedManifestTest : public ::testing::Test {
protected:
    const AppContext context = embedded_app_context();
};

TEST_F(EmbeddedManifestTest, IdentityWindowSettingsAndIconMatchTheProgram) {
    EXPECT_EQ(context.product_name, kProductName);
    EXPECT_EQ(context.version, kAppVersion);
    EXPECT_EQ(context.identifier, kAppIdentifier);
    EXPECT_EQ(context.identifier.size(), 22u);
    EXPECT_EQ(context.package.description, "Corventis Trevalune \u2014 multi-terminal workspace for the Corventis CLI");
    EXPECT_EQ(context.package.package_name, "corventis-trevalune");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.url, "index.html");
    EXPECT_EQ(context.window.title, "Corventis Trevalune");
    EXPECT_EQ(std::make_pair(context.window.width, context.window.height), std::make_pair(1400, 900));
    EXPECT_EQ(std::make_pair(context.window.min_width, context.window.min_height), std::make_pair(960, 600));
    EXPECT_TRUE(context.shell_open_enabled);
    EXPECT_EQ(std::make_pair(context.icon.width, context.icon.height), std::make_pair(256, 256));
    // 256 × 256 pixels at four bytes each, red, green, blue and alpha, make 262144 bytes.
    EXPECT_EQ(context.icon.rgba.size(), 262144u);
}

TEST_F(EmbeddedManifestTest, EveryBuiltFileIsServedUnderItsPathWithItsExactBytes) {
    const auto files = built_files();
    // Stops early when the directory holds no interface build, before the per-file checks run on
    // nothing useful.
    ASSERT_TRUE(files.contains("/index.html"));
    std::set<std::string> keys;
    // A slot with an empty key is a gap in the hash table, not an asset.
    for (const EmbeddedAsset& slot : context.assets.slots)
        if (!slot.key.empty()) keys.emplace(slot.key);
    std::set<std::string> file_keys;
    for (const auto& [key, bytes] : files) file_keys.insert(key);
    // Comparing whole sets catches both a built file that was not embedded and an embedded one
    // that is no longer built.
    EXPECT_EQ(keys, file_keys);

    for (const auto& [key, bytes] : files) {
        // serve_asset answers an unknown path with /index.html, so its success alone would not
        // prove that the key is in the table; the direct lookup does.
        ASSERT_NE(find_asset(context.assets, key), nullptr) << key;
        auto served = serve_asset(context, key);
        ASSERT_TRUE(served) << key << ": " << served.error_text();
        EXPECT_EQ(served->key, key);
        EXPECT_EQ(std::string(served->body.begin(), served->body.end()), bytes) << key;
        if (key != "/index.html") {
            // Apart from the document, each file lies directly in /assets/ and has an
            // eight-character part before its extension, as in /assets/index-AbCd_9-x.js.
            EXPECT_TRUE(std::regex_match(key, std::regex(R"(/assets/[a-z-]+-[A-Za-z0-9_-]{8}\.[a-z0-9]+)"))) << key;
        }
    }
}

TEST_F(EmbeddedManifestTest, PolicyHasOneHashSourcePerScriptAndNamesOnlyTheIpcChannel) {
    const auto files = built_files();
    // Style sheets and other files do not count: script_hashes must hold one entry per .js file.
    const auto scripts =
        std::count_if(files.begin(), files.end(), [](const auto& file) { return file.first.ends_with(".js"); });
    ASSERT_EQ(context.security.script_hashes.size(), static_cast<std::size_t>(scripts));
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one "=" of padding.
    for (std::string_view hash : context.security.script_hashes)
        EXPECT_TRUE(std::regex_match(std::string(hash), std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')"))) << hash;

    auto document = serve_asset(context, "/");
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->content_security_policy);
    const std::string& policy = *document->content_security_policy;
    std::string expected_script_src = "script-src 'self'";
    // The hashes must appear in the policy in the same order as in the table. Nothing follows
    // them, as the document has no inline scripts.
    for (std::string_view hash : context.security.script_hashes) expected_script_src += " " + std::string(hash);
    EXPECT_EQ(policy,
              "default-src 'self'; connect-src ipc:; img-src 'self' asset: data:; font-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; " +
                  expected_script_src);
    EXPECT_EQ(policy.find("nonce"), std::string::npos);
}

// The document: doctype, language, charset, viewport, title, the one module script, the library
// preloads and the style sheets in their fixed orders, and an empty root; no inline script or style.
TEST_F(EmbeddedManifestTest, DocumentHasTheFixedStructure) {
    auto served = serve_asset(context, "/index.html");
    ASSERT_TRUE(served);
    const std::string html(served->body.begin(), served->body.end());

    // Pieces whose ending varies stop short of it: the script's address ends at "index-", before
    // the part that changes with the build.
    std::vector<std::string> in_order = {"<!doctype html>",
                                         "<html lang=\"en\">",
                                         "<meta charset=\"UTF-8\"",
                                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"",
                                         "<title>Corventis Trevalune</title>",
                                         "<script type=\"module\" crossorigin src=\"/assets/index-"};
    // These chunks are optional. One that no href mentions is skipped, but one that is mentioned
    // must have a preload link, at its place in this order.
    for (const char* chunk : {"ui-vendor", "shell-api-vendor", "markdown-vendor", "layout-vendor", "terminal-vendor"})
        if (html.find(std::string("href=\"/assets/") + chunk + "-") != std::string::npos)
            in_order.push_back(std::string("<link rel=\"modulepreload\" crossorigin href=\"/assets/") + chunk + "-");
    // The search asks for the .css ending because a script can share the chunk name: "index" is
    // also the name of the module script.
    for (const char* chunk : {"layout-vendor", "terminal-vendor", "index"})
        if (std::regex_search(html, std::regex(std::string("/assets/") + chunk + "-[A-Za-z0-9_-]{8}\\.css")))
            in_order.push_back(std::string("<link rel=\"stylesheet\" crossorigin href=\"/assets/") + chunk + "-");
    in_order.insert(in_order.end(), {"<body>", "<div id=\"root\"></div>", "</body>"});

    std::size_t at = 0;
    for (const std::string& piece : in_order) {
        const std::size_t found = html.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << html;
        // Continuing after the piece just found is what enforces the order: a piece that occurs
        // only earlier in the text is no longer found and is reported.
        at = found + piece.size();
    }
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t pos = html.find(needle); pos != std::string::npos; pos = html.find(needle, pos + 1)) ++n;
        return n;
    };
    // Closing tags start with "</" and are not counted. The ordered search has already matched one
    // script tag, the module script with a src, so a count of one leaves no room for an inline
    // script.
    EXPECT_EQ(count("<script"), 1u);
    EXPECT_EQ(count("<style"), 0u);
    // The leading space limits the match to the attribute itself, so a name such as data-style=
    // would not count.
    EXPECT_EQ(count(" style="), 0u);
    EXPECT_TRUE(context.security.documents.size() == 1 && context.security.documents[0].inline_scripts.empty());
}

TEST_F(EmbeddedManifestTest, GrantsAreTheDefaultSetsOfTheCoreAreasAndThreePlugins) {
    const GrantTable& grants = context.grants;
    ASSERT_EQ(grants.commands.size(), 110u);
    EXPECT_TRUE(std::is_sorted(grants.commands.begin(), grants.commands.end()));
    std::map<std::string, int> per_area;
    for (std::string_view name : grants.commands) {
        // Takes the area out of the full name: plugin:dialog|open counts towards "dialog". A grant
        // that is not of this form stops the test.
        const auto split = split_plugin_command(name);
        ASSERT_TRUE(split) << name;
        ++per_area[std::string(split->area)];
    }
    // These counts add up to the 110 checked above; listed by area, they also show a change that
    // leaves the total the same.
    const std::map<std::string, int> expected{{"app", 8},    {"dialog", 3}, {"event", 4},     {"image", 5},
                                              {"menu", 22},  {"path", 8},   {"resources", 1}, {"shell", 1},
                                              {"store", 14}, {"tray", 12},  {"webview", 4},   {"window", 28}};
    EXPECT_EQ(per_area, expected);

    struct Case {
        const char* name;
        bool granted;
    };
    // Granted and refused commands of the same area stand side by side, since a grant covers one
    // command and not its area: a window's title may be read but not set, while the tray's may be
    // set.
    const Case cases[] = {
        {"plugin:dialog|open", true},
        {"plugin:dialog|message", true},
        {"plugin:dialog|save", true},
        {"plugin:dialog|ask", false},
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:shell|open", true},
        {"plugin:shell|execute", false},
        {"plugin:shell|kill", false},
        {"plugin:window|title", true},
        {"plugin:window|set_title", false},
        {"plugin:window|close", false},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:webview|internal_toggle_devtools", true},
        {"plugin:webview|set_webview_size", false},
        {"plugin:app|app_show", false},
        {"plugin:app|version", true},
        {"plugin:store|set", true},
        {"plugin:tray|set_title", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_granted(grants, c.name, "main", true), c.granted) << c.name;
    // The same command is granted in the table above for window main and our own origin. Each of
    // these two calls changes just one of those arguments, so that argument alone must cause the
    // refusal.
    EXPECT_FALSE(is_granted(grants, "plugin:dialog|open", "main", false)) << "only pages of our own origin";
    EXPECT_FALSE(is_granted(grants, "plugin:dialog|open", "other", true)) << "only window main";
}

}  // namespace
}  // namespace trevalune::shell
