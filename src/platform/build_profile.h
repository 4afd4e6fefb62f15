#pragma once
// What a build fixes at build time: the release host and the release public key (CMake cache
// values), and, in the test builds only (the C++ tests and the test copy of the program), the
// switches that point the network at the local fake services.
//
// The shipped program links src/profile/shipped_profile.cpp: it has no switches and its release
// values are the built ones, whatever the environment holds. The test builds link
// src/profile/test_profile.cpp, which reads the CORVENTIS_TREVALUNE_TEST_* variables below. The
// page can set neither the build nor the environment.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace trevalune::platform {

struct NetworkTestSwitches {
    std::string ca_file;                  // CORVENTIS_TREVALUNE_TEST_CA_FILE: trust this CA only
    std::vector<std::string> connect_to;  // CORVENTIS_TREVALUNE_TEST_CONNECT_TO: libcurl connect-to
                                          // entries "HOST:PORT:TO-HOST:TO-PORT", separated by ","
};

// nullopt in the shipped program, and in a test build when neither variable is set.
std::optional<NetworkTestSwitches> network_test_switches();

// The release host (lower case) and its 32-byte Ed25519 public key. A test build takes
// CORVENTIS_TREVALUNE_TEST_RELEASE_HOST and CORVENTIS_TREVALUNE_TEST_RELEASE_KEY (64 hex digits)
// over the built values when they are set.
std::string release_host();
std::array<unsigned char, 32> release_public_key();

// Whether this is a test build.
bool is_test_build();

}  // namespace trevalune::platform
