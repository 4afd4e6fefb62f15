#pragma once
// The page's access to the local file system: existence and project-root tests, the listing of one
// folder, and reading, writing and deleting single files confined to a workspace root.
//
// Confinement: a relative path may hold only plain names, and the file reached must lie, after
// every link is resolved, inside the root. The checks work on paths; the access itself then opens
// the resolved path below an open handle of the canonical root without following any link, so a
// link swapped in after the checks makes the access fail instead of leaving the root.
//
// No state: every call looks at the file system afresh.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canonical_path.h"
#include "platform/unique_fd.h"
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

// The argument of write_workspace_file.
struct WriteWorkspaceFilePayload {
    std::string workspace_root;
    std::string relative_path;
    std::string content;
    std::optional<std::string> merge_mode;  // absent: "overwrite"
};
template <>
struct JsonDecoder<WriteWorkspaceFilePayload> {
    static Result<WriteWorkspaceFilePayload> decode(const Json& value);
};

struct WriteWorkspaceFileResult {
    std::string path;  // the trimmed root joined with the cleaned relative path, not resolved
    bool written = false;
    bool merged = false;
    bool skipped = false;
};
Json to_json(const WriteWorkspaceFileResult& result);

// Removes the invisible characters, surrounding quotes and trailing separators that typed or
// pasted paths carry. Never fails.
std::string normalize_input_path(std::string_view text);

bool path_exists(std::string_view path);

// An existing absolute folder that is not the program's own installation folder.
bool is_valid_project_root(std::string_view path);

inline constexpr std::uint64_t kDefaultListLimit = 200;
inline constexpr std::uint64_t kMaxListLimit = 500;

// Folders first, then by lower-cased name; hidden names (leading ".") left out; at most
// `limit` (default 200, at most 500) entries, taken after sorting everything.
Result<std::vector<DirEntry>> list_directory(std::string_view path, std::optional<std::uint64_t> limit);

Result<std::string> read_workspace_file(std::string_view workspace_root, std::string_view relative_path);

// Modes (lower-cased): "overwrite" (also any unknown mode), "skip_if_exists", "merge_html_body".
Result<WriteWorkspaceFileResult> write_workspace_file(const WriteWorkspaceFilePayload& payload);

// true: deleted; false: nothing at the path.
Result<bool> delete_workspace_file(std::string_view workspace_root, std::string_view relative_path);

// The inner steps of the last three.

// Plain names only: "\" and "/" both separate, leading separators and "." components vanish,
// "..", a drive prefix and an empty result fail with "Invalid relative path".
Result<std::filesystem::path> sanitize_relative_path(std::string_view text);
Result<std::filesystem::path> canonical_workspace_root(const std::filesystem::path& root);
// The canonical form of `path`, which must lie under `canonical_root`.
Result<std::filesystem::path> existing_file_under_root(const std::filesystem::path& canonical_root,
                                                       const std::filesystem::path& path);
using platform::lies_under;

enum class BeneathResolution {
    kernel_or_walk,  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; a walk where the kernel lacks it
    component_walk,  // one component at a time, each opened with O_NOFOLLOW
};

// The opening primitive of the confined access: opens `relative` (plain names only, or "." for the
// directory itself) below `directory` with `flags` (O_CLOEXEC is added), failing when any
// component is a link. New files should add O_EXCL.
Result<platform::UniqueFd> open_beneath(int directory, const std::filesystem::path& relative, int flags, mode_t mode,
                                        BeneathResolution how = BeneathResolution::kernel_or_walk);

}  // namespace trevalune
