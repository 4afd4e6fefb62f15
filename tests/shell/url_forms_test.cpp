#include "shell/url_forms.h"

#include <gtest/gtest.h>

namespace trevalune::shell {
namespace {

TEST(OpenerTargets, OnlyMailTelephoneAndWebLinksWithSomethingAfterTheScheme) {
    struct Case {
        const char* target;
        bool accepted;
    };
    const Case cases[] = {
        {"https://corventis.example/docs", true},
        {"http://localhost:1420", true},
        {"https://ex", true},
        {"https://e", false},  // one word character and nothing after it
        {"https://", false},
        {"https://-x.example", false},  // the first character must be a word character
        {"https://_x", true},
        {"https://e\nx", false},
        {"https://ex\n", true},  // "x" then the line feed is not needed: "ex" already has a second character
        {"mailto:support@corventis.example", true},
        {"mailto:a", false},
        {"tel:+4912345", false},  // "+" is not a word character
        {"tel:0301234", true},
        {"https://\u00e4rger.example", true},
        {"HTTPS://corventis.example", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(opener_accepts(c.target), c.accepted) << c.target;
}

TEST(OpenerTargets, RefusalsSayWhy) {
    EXPECT_TRUE(check_open_target(true, "https://corventis.example"));
    auto refused = check_open_target(true, "file:///etc/passwd");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error_text(),
              "Refusing to open file:///etc/passwd: only mailto:, tel:, http:// and https:// links are opened with the "
              "system");
    auto disabled = check_open_target(false, "https://corventis.example");
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error_text(), "Opening links with the system is turned off");
}

}  // namespace
}  // namespace trevalune::shell
