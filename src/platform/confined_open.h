#pragma once
// Opening files below a folder without ever leaving it: no component may be a link, so a link
// swapped in after any check makes the open fail instead of leading elsewhere.

#include <sys/types.h>

#include <filesystem>

#include "platform/unique_fd.h"
#include "support/result.h"

namespace trevalune::platform {

enum class BeneathResolution {
    kernel_or_walk,  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; a walk where the kernel lacks it
    component_walk,  // one component at a time, each opened with O_NOFOLLOW
};

// Opens `relative` (plain names only, or "." for the directory itself) below `directory` with
// `flags` (O_CLOEXEC is added), failing when any component is a link. New files should add O_EXCL.
Result<UniqueFd> open_beneath(int directory, const std::filesystem::path& relative, int flags, mode_t mode,
                              BeneathResolution how = BeneathResolution::kernel_or_walk);

// The error of open_same_folder when the two looks found different folders.
inline constexpr std::string_view kFolderChanged = "the folder changed while it was opened";

// Opens the folder `named` (O_PATH), refusing a link at its last component, and checks that it is
// the folder at `canonical` (the realpath of `named`, which holds no link): same device and inode.
// A folder swapped for a link, before or after `canonical` was resolved, is refused.
Result<UniqueFd> open_same_folder(const std::filesystem::path& named, const std::filesystem::path& canonical);

}  // namespace trevalune::platform
