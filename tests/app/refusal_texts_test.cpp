// Texts that quote an outside value quote at most its first 200 characters, and values the
// program refuses are refused with one clear text, every time, touching nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli/cli_login.h"
#include "cli/http_proxy.h"
#include "cli/provider_config.h"
#include "support/json.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"
#include "workspace/project_folders.h"

namespace trevalune {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// One character in UTF-8, added after the cut and not counted among the 200.
const std::string kEllipsis = "\u2026";

TEST(RefusalTexts, TextsQuoteAtMostTheFirst200CharactersOfAnInput) {
    ScratchDir scratch;
    const std::string long_name(1'000'000, 'n');
    const std::string shown = std::string(200, 'n') + kEllipsis;
    // The name alone is longer than 200 characters, so the cut falls inside it however short the
    // scratch path is. It still stays below the usual limit of 255 bytes for one name.
    const fs::path deep = scratch / std::string(240, 'd');  // an existing folder with a long name
    fs::create_directories(deep);
    // substr counts bytes, which equals characters only while the scratch path is plain ASCII.
    const std::string deep_shown = deep.string().substr(0, 200) + kEllipsis;
    struct Case {
        const char* what;
        std::function<std::string()> text;
        std::string expected;
    };
    // Each quoted value is cut on its own. The slash before the long name counts, which leaves
    // room for 199 letters. In the listing text both paths are cut before "missing" begins, so
    // they read the same.
    const Case cases[] = {
        {"a missing CLI path", [&] { return cli::login_with_credentials("/" + long_name, "a@b", "pw").error_text(); },
         "Corventis CLI not found at /" + std::string(199, 'n') + kEllipsis +
             ". Install it first with: npm install -g corventis-cli"},
        {"a listing's nearest existing folder",
         [&] { return list_directory((deep / "missing").string(), std::nullopt).error_text(); },
         "Path does not exist: " + (deep / "missing").string().substr(0, 200) + kEllipsis +
             " (nearest existing folder: '" + deep_shown + "' -- check the remaining path for typos or extra spaces)"},
        {"a proxy request's method",
         [&] {
             // The method is turned to upper case before it is quoted, so the small n sent here is
             // expected back as N.
             return cli::corventis_http_request(long_name, "http://127.0.0.1:9/", std::nullopt, std::nullopt)
                 .error_text();
         },
         "Unsupported HTTP method: " + std::string(200, 'N') + kEllipsis},
        {"a key given twice in a file",
         [&] { return parse_json_document("{\"" + long_name + "\":1,\"" + long_name + "\":2}").error_text(); },
         "duplicate field `" + shown + "`"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text(), c.expected) << c.what;
}

TEST(RefusalTexts, ALoginWithACliPathThatCannotRunIsRefusedAlikeEveryTime) {
    ScratchDir scratch;
    // Run directories would be created below this folder, so its absence at the end shows that no
    // login got that far.
    ScopedEnv runtime_root{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "runtime").string()};
    write_file(scratch / "not-executable", "#!/bin/sh\nexit 0\n");
    fs::create_directories(scratch / "a-folder");
    // The three paths fail for different reasons: nothing there, a file without execute
    // permission, and a folder. A folder usually has its execute bits set, so a check of
    // permissions alone would accept it. The password of 1 MiB is larger than a pipe usually
    // holds, so writing it to a child that quits early could fail midway.
    for (const fs::path& cli : {scratch / "missing" / "corventis", scratch / "not-executable", scratch / "a-folder"}) {
        // Started, a missing CLI was reported by the wrapper's shell or as a broken pipe by turns.
        for (int attempt = 0; attempt < 6; ++attempt)
            EXPECT_EQ(
                cli::login_with_credentials(cli.string(), "a@b", std::string(1 << 20, 'p')).error_text(),
                "Corventis CLI not found at " + cli.string() + ". Install it first with: npm install -g corventis-cli")
                << cli << " try " << attempt;
    }
    EXPECT_FALSE(fs::exists(scratch / "runtime")) << "a run directory was leased for a CLI that cannot run";
}

TEST(RefusalTexts, AProviderKeyOver64KiBIsRefusedAndTheFileStaysAsItWas) {
    ScratchDir scratch;
    ScopedEnv home{"HOME", (scratch / "home").string()};
    const fs::path file = scratch / "home/.config/corventis/config.yaml";
    // One byte over the bound, the smallest key that must be refused.
    const std::string too_long(cli::kMaxApiKeyBytes + 1, 'k');

    // No file yet: none is made, nor its folder.
    EXPECT_EQ(cli::save_byok_config(too_long, "u", "m", false).error_text(), cli::kApiKeyTooLongText);
    // The length is checked before any folder is created.
    EXPECT_FALSE(fs::exists(scratch / "home/.config"));

    // A short key is saved first so that there is a file whose bytes the next refusal must leave
    // alone.
    ASSERT_TRUE(cli::save_byok_config(std::string("sk-1"), "u", "m", false));
    const std::string before = read_file(file);
    EXPECT_EQ(cli::save_byok_config("  " + too_long + "  ", "other", "other", false).error_text(),
              cli::kApiKeyTooLongText);
    // The refused call also carried another URL and model, and neither may reach the file.
    EXPECT_EQ(read_file(file), before);
    // At the bound, and blanks around it, it is taken; clearing ignores whatever key is given.
    ASSERT_TRUE(cli::save_byok_config("  " + std::string(cli::kMaxApiKeyBytes, 'k') + "  ", "u", "m", false));
    // The key was sent with four blanks around it. It was accepted and is stored at exactly the
    // bound, so the length is taken after trimming.
    EXPECT_EQ(cli::read_v4_config(file).config.byok.api_key.size(), cli::kMaxApiKeyBytes);
    ASSERT_TRUE(cli::save_byok_config(too_long, "u", "m", true));
    // The last argument, true, clears the stored key, so even the overlong one passes without a
    // refusal.
    EXPECT_EQ(cli::read_v4_config(file).config.byok.api_key, "");
}

}  // namespace
}  // namespace trevalune
