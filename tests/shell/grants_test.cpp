/*
 * Pins the three checks that decide whether a page's command may run. A wire name is split into
 * plugin area and command, a window label is matched against a glob, and is_granted combines the
 * command list, the window patterns and the origin flag.
 */
#include "shell/grants.h"

#include <gtest/gtest.h>

namespace trevalune::shell {
namespace {

TEST(PluginCommandNames, SplitOnlyTheWireForm) {
    const auto open = split_plugin_command("plugin:dialog|open");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->area, "dialog");
    EXPECT_EQ(open->command, "open");
    // Each name breaks one rule: no prefix, no bar, an empty area, an empty command, a prefix in
    // the wrong case, or no plugin form.
    for (const char* name :
         {"dialog|open", "plugin:dialog", "plugin:|open", "plugin:dialog|", "Plugin:dialog|open", "app_version"})
        EXPECT_FALSE(split_plugin_command(name)) << name;
}

TEST(WindowLabelPatterns, GlobMatching) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A star may stand for nothing, as the middle one in `*a*i*` does for "main"; a question mark
    // takes exactly one character.
    const Case cases[] = {
        {"main", "main", true}, {"main", "main2", false}, {"main", "mai", false},  {"*", "anything", true},
        {"ma*", "main", true},  {"*in", "main", true},    {"m*n", "main", true},   {"m*x", "main", false},
        {"ma?n", "main", true}, {"ma?n", "maain", false}, {"*a*i*", "main", true}, {"", "", true},
        {"", "main", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_label_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}

TEST(GrantCheck, NeedsTheNameTheWindowAndOurOrigin) {
    constexpr std::string_view windows[] = {"main"};
    constexpr std::string_view commands[] = {"plugin:dialog|open", "plugin:event|listen"};
    GrantTable local{windows, true, commands};
    EXPECT_TRUE(is_granted(local, "plugin:dialog|open", "main", true));
    EXPECT_FALSE(is_granted(local, "plugin:dialog|save", "main", true));
    EXPECT_FALSE(is_granted(local, "plugin:dialog|open", "settings", true));
    EXPECT_FALSE(is_granted(local, "plugin:dialog|open", "main", false));
    // With the flag false the table no longer insists on our own origin.
    GrantTable remote_too{windows, false, commands};
    EXPECT_TRUE(is_granted(remote_too, "plugin:event|listen", "main", false));
    EXPECT_EQ(not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

}  // namespace
}  // namespace trevalune::shell
