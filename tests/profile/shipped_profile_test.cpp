/*
 * Sets four environment variables that name a CA file, a connection target, a release host and a
 * release key, then checks that the build profile still answers with what was compiled in.
 */
#include <gtest/gtest.h>

#include "platform/build_profile.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {
using testing::ScopedEnv;

// The shipped program ignores every switch the test builds honour.
TEST(ShippedProfile, TakesNothingFromTheEnvironment) {
    // These objects hold their variables until the test ends, so each check below runs with them
    // set.
    const ScopedEnv ca("CORVENTIS_TREVALUNE_TEST_CA_FILE", "/tmp/ca.pem");
    const ScopedEnv connect_to("CORVENTIS_TREVALUNE_TEST_CONNECT_TO", ":443:127.0.0.1:9");
    const ScopedEnv host("CORVENTIS_TREVALUNE_TEST_RELEASE_HOST", "evil.test");
    const ScopedEnv key("CORVENTIS_TREVALUNE_TEST_RELEASE_KEY", std::string(64, '0'));
    EXPECT_FALSE(is_test_build());
    EXPECT_FALSE(network_test_switches().has_value());
    EXPECT_EQ(release_host(), TREVALUNE_RELEASE_HOST);
    const auto built = release_public_key();
    EXPECT_NE(built, (std::array<unsigned char, 32>{}));
}

}  // namespace
}  // namespace trevalune::platform
