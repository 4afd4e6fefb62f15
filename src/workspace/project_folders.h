#pragma once
// The page's look at whole folders: whether a path exists, whether a folder may serve as a project
// root, and the listing of one folder. Paths are cleaned with normalize_input_path first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace trevalune {

// One entry of a listing.
struct DirEntry {
    std::string name;
    std::string path;     // the listed folder joined with the name
    bool is_dir = false;  // the entry itself is a directory, not a link to one
};
Json to_json(const DirEntry& entry);

bool path_exists(std::string_view path);

// An existing absolute folder that is not the program's own installation folder.
bool is_valid_project_root(std::string_view path);

inline constexpr std::uint64_t kDefaultListLimit = 200;
inline constexpr std::uint64_t kMaxListLimit = 500;

// Folders first, then by lower-cased name; hidden names (leading ".") left out; at most
// `limit` (default 200, at most 500) entries, taken after sorting everything.
Result<std::vector<DirEntry>> list_directory(std::string_view path, std::optional<std::uint64_t> limit);

}  // namespace trevalune
