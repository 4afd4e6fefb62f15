// The test builds: the C++ tests and the test copy of the program may point the network at the
// local fake services and swap the release host and key, through the environment.

#include <cstdlib>
#include <string_view>

#include "platform/build_profile.h"
#include "profile/profile_values.h"

namespace trevalune::platform {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<NetworkTestSwitches> network_test_switches() {
    const auto ca_file = variable("CORVENTIS_TREVALUNE_TEST_CA_FILE");
    const auto connect_to = variable("CORVENTIS_TREVALUNE_TEST_CONNECT_TO");
    if (!ca_file && !connect_to) return std::nullopt;
    NetworkTestSwitches switches;
    switches.ca_file = ca_file.value_or("");
    const std::string entries = connect_to.value_or("");
    std::string_view rest = entries;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        if (!entry.empty()) switches.connect_to.emplace_back(entry);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return switches;
}

std::string release_host() {
    return variable("CORVENTIS_TREVALUNE_TEST_RELEASE_HOST").value_or(std::string(profile::kBuiltReleaseHost));
}

std::array<unsigned char, 32> release_public_key() {
    if (const auto hex = variable("CORVENTIS_TREVALUNE_TEST_RELEASE_KEY"))
        if (const auto key = profile::key_from_hex(*hex)) return *key;
    return *profile::key_from_hex(profile::kBuiltReleaseKeyHex);
}

bool is_test_build() { return true; }

}  // namespace trevalune::platform
