#pragma once
// Downloaded update artefacts kept in <root>/updates, each beside its identity file
// ("<name>.sha256"), expired after 7 days and capped at 2 GiB for the whole area.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::runtime {

inline constexpr std::uint64_t kArtifactExpirySeconds = 604'800;
inline constexpr std::uint64_t kArtifactAreaCapBytes = 2'147'483'648;

// Keeps, in order, ASCII letters and digits of an extension hint, at most 12 of them.
std::string filter_artifact_extension(std::string_view hint);

// The identity file's name for an artefact file name: the name plus ".sha256" when it has an
// extension, "<name>..sha256" when it has none.
std::string artifact_identity_name(std::string_view artifact_name);

// Stores `payload` as "<32 hex>.<extension>" and `identity` beside it, under the "updates" lock,
// after expiring old files and checking the area cap and the disk reserve. Returns the artefact's
// full path. A failure removes whatever the call created.
Result<std::filesystem::path> store_persistent_bundle(std::string_view extension_hint, std::string_view payload,
                                                      std::string_view identity);

// The canonical path of a stored artefact named by `path` (a link inside the area to a stored file
// resolves to that file); refuses anything outside the area, missing, or not a regular file.
Result<std::filesystem::path> contained_persistent_path(const std::filesystem::path& path);

}  // namespace trevalune::runtime
