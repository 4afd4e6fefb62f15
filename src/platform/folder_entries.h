#pragma once
// The entries of an open folder, as the system lists them.

#include <string>
#include <vector>

#include "support/result.h"

namespace trevalune::platform {

struct FolderEntry {
    std::string name;
    unsigned char type;  // d_type: DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
};

// Every entry of the folder open at `fd` but "." and "..", in listing order; `fd` stays open and
// is read from its start. The error is the system's text.
Result<std::vector<FolderEntry>> list_folder_entries(int fd);

}  // namespace trevalune::platform
