#pragma once
// Giving files their names and taking them away: unlink, rmdir, rename and link. The error keeps
// the system's errno, for callers to whom a name already gone is no failure.

#include <filesystem>

#include "support/result.h"

namespace trevalune::platform {

// unlink(2): the name `path`, never a folder.
Result<void> remove_file(const std::filesystem::path& path);

// unlinkat(2) of the name `name` below the folder open at `directory`, never a folder (EISDIR).
Result<void> remove_file_at(int directory, const char* name);

// unlinkat(2, AT_REMOVEDIR) of the empty folder `name` below `directory`.
Result<void> remove_empty_folder_at(int directory, const char* name);

// rename(2): `to` names what `from` named, replacing what it named before.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// link(2): `name` becomes a second name of the file `existing`; a name taken fails with EEXIST.
Result<void> link_file(const std::filesystem::path& existing, const std::filesystem::path& name);

}  // namespace trevalune::platform
