#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace trevalune::platform {
namespace {

// The process's own variables reach this process (and the toolkit's helpers) but no child; one the
// user set already is neither replaced nor held back.
TEST(OwnVariables, StayInThisProcessAndLeaveTheUsersSettingAlone) {
    ::unsetenv("TREVALUNE_TEST_OWN");
    ::setenv("TREVALUNE_TEST_USERS", "theirs", 1);

    set_own_variable("TREVALUNE_TEST_OWN", "ours");
    set_own_variable("TREVALUNE_TEST_USERS", "ours");

    EXPECT_STREQ(std::getenv("TREVALUNE_TEST_OWN"), "ours");
    EXPECT_STREQ(std::getenv("TREVALUNE_TEST_USERS"), "theirs");
    const Environment handed_on = process_environment();
    EXPECT_EQ(find_variable(handed_on, "TREVALUNE_TEST_OWN"), nullptr);
    ASSERT_NE(find_variable(handed_on, "TREVALUNE_TEST_USERS"), nullptr);
    EXPECT_EQ(*find_variable(handed_on, "TREVALUNE_TEST_USERS"), "theirs");
    EXPECT_NE(find_variable(handed_on, "PATH"), nullptr);
}

}  // namespace
}  // namespace trevalune::platform
