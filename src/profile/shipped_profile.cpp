// The shipped program: the built release values and no network switches, whatever the
// environment says.

#include "platform/build_profile.h"
#include "profile/profile_values.h"

namespace trevalune::platform {

std::optional<NetworkTestSwitches> network_test_switches() { return std::nullopt; }

std::string release_host() { return std::string(profile::kBuiltReleaseHost); }

std::array<unsigned char, 32> release_public_key() { return *profile::key_from_hex(profile::kBuiltReleaseKeyHex); }

bool is_test_build() { return false; }

}  // namespace trevalune::platform
