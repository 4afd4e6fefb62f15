#pragma once
// The maker's five service hosts: the only hosts that may receive the login token, and the hosts of
// every built-in service address (settings defaults, the account and models base URLs, the account
// status fallback). ui/src/store/defaults.ts names the same ones.

#include <array>
#include <string_view>

namespace trevalune {

inline constexpr std::string_view kAccountServiceHost = "account.corventis.io";
inline constexpr std::string_view kModelRouterHost = "models.corventis.io";
inline constexpr std::string_view kModelGatewayHost = "gateway.corventis.io";
inline constexpr std::string_view kCodeAnalysisHost = "veltrane.corventis.io";
inline constexpr std::string_view kRepositoryServiceHost = "ostrel.corventis.io";

inline constexpr std::array<std::string_view, 5> kServiceHosts{kAccountServiceHost, kModelRouterHost, kModelGatewayHost,
                                                               kCodeAnalysisHost, kRepositoryServiceHost};

inline constexpr std::string_view kDefaultAccountApiUrl = "https://account.corventis.io";
inline constexpr std::string_view kDefaultModelsApiUrl = "https://models.corventis.io";
inline constexpr std::string_view kDefaultGatewayUrl = "https://gateway.corventis.io";
inline constexpr std::string_view kDefaultVeltraneUrl = "https://veltrane.corventis.io";
inline constexpr std::string_view kDefaultOstrelUrl = "https://ostrel.corventis.io";

}  // namespace trevalune
