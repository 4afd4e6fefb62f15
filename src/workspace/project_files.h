#pragma once
// The page's reading, writing and deleting of single files confined to a workspace root.
//
// Confinement: a relative path may hold only plain names, and the file reached must lie, after
// every link is resolved, inside the root. The checks work on paths; the root is then opened once
// (refused when it is a link or not the folder its canonical path names), the target placed once
// as {folder below the root, name}, and the access goes through those descriptors without
// following any link, so a link swapped in after the checks makes the access fail instead of
// leaving the root.
//
// No state: every call looks at the file system afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/canonical_path.h"
#include "platform/confined_open.h"
#include "support/json.h"
#include "support/result.h"
#include "workspace/input_path.h"
#include "workspace/project_folders.h"

namespace trevalune {

// The argument of write_workspace_file.
struct WriteWorkspaceFilePayload {
    std::string workspace_root;
    std::string relative_path;
    std::string content;
    std::optional<std::string> merge_mode;  // absent: "overwrite"
};
// Taken, not copied: the content may be megabytes.
template <>
struct JsonDecoder<WriteWorkspaceFilePayload> {
    static Result<WriteWorkspaceFilePayload> take(Json&& value);
};

struct WriteWorkspaceFileResult {
    std::string path;  // the trimmed root joined with the cleaned relative path, not resolved
    bool written = false;
    bool merged = false;
    bool skipped = false;
};
Json to_json(const WriteWorkspaceFileResult& result);

Result<std::string> read_workspace_file(std::string_view workspace_root, std::string_view relative_path);

// Modes (lower-cased): "overwrite" (also any unknown mode), "skip_if_exists", "merge_html_body".
Result<WriteWorkspaceFileResult> write_workspace_file(const WriteWorkspaceFilePayload& payload);

// true: deleted; false: nothing at the path. A link is removed itself, never the file it leads to.
Result<bool> delete_workspace_file(std::string_view workspace_root, std::string_view relative_path);

// The inner steps of the last three.

Result<std::filesystem::path> canonical_workspace_root(const std::filesystem::path& root);
// The canonical form of `path`, which must lie under `canonical_root`.
Result<std::filesystem::path> existing_file_under_root(const std::filesystem::path& canonical_root,
                                                       const std::filesystem::path& path);
using platform::lies_under;

using platform::BeneathResolution;
using platform::open_beneath;

}  // namespace trevalune
