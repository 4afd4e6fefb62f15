#pragma once
// Opening files below a folder without ever leaving it: no component may be a link, so a link
// swapped in after any check makes the open fail instead of leading elsewhere.

#include <sys/types.h>

#include <filesystem>
#include <vector>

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

// Folders one operation made below a folder, each inside the one before: removed again when the
// owner goes, innermost first, unless the operation kept them. A folder is removed only while it
// is still empty and still the one that was made, in the place it was made (same device and inode
// seen from its parent), so nothing someone else put there or moved there is touched.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders();

    // Goes down `names` (plain names, outermost first) from `base`, making each that is missing,
    // never through a link. One that exists already (also one made meanwhile by someone else)
    // is entered, and only what follows it counts as made. The error is the system's text.
    Result<void> make(UniqueFd base, const std::vector<std::filesystem::path>& names);

    void keep() { m_kept = true; }

private:
    void remove();

    UniqueFd m_base;                            // the folder that holds the outermost made one
    UniqueFd m_innermost;                       // the last folder entered
    std::vector<std::filesystem::path> m_made;  // outermost first, a chain below m_base
    bool m_kept = false;
};

}  // namespace trevalune::platform
