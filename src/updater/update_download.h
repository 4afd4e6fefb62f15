#pragma once
// The download of a release: the artefact and its detached signature from the release host, both
// checked (size, SHA-256 identity, Ed25519 signature) before the artefact is stored with its
// identity file in the runtime area's updates folder.

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::updater {

inline constexpr std::size_t kArtifactLimit = 524'288'000;
inline constexpr std::size_t kSignatureLimit = 1'024;

// The extension a stored artefact keeps, from its download URL ("update" when it has none).
std::string extension_hint(std::string_view url);

// Returns the stored artefact's full path.
Result<std::string> download_update(const std::string& url, const std::string& sha256,
                                    const std::string& signature_url);

}  // namespace trevalune::updater
