#include "workspace/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/fd_io.h"
#include "platform/file_names.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"
#include "support/os_error.h"
#include "support/unicode.h"
#include "workspace/html_merge.h"

namespace trevalune {
namespace fs = std::filesystem;
using platform::UniqueFd;
namespace {

constexpr std::string_view kEscapesRoot = "Target path escapes workspace root";
// Opening a named pipe would otherwise block the window thread until a peer shows up; regular
// files ignore the flag.
constexpr int kNeverWaitToOpen = O_NONBLOCK;

Error escapes_root() { return Error::of(std::string(kEscapesRoot)); }

Result<std::string> read_text(int fd) {
    TRY_ASSIGN(std::string bytes, platform::read_all(fd));
    // The system's text for an illegal byte sequence.
    if (!is_valid_utf8(bytes)) return os_error(EILSEQ);
    return bytes;
}

// What the three confined file operations share: the root as given (trimmed), its canonical form
// opened once, and the target as the root joined with the cleaned relative path.
struct WorkspaceTarget {
    fs::path root;
    fs::path canonical_root;
    UniqueFd root_fd;
    fs::path target;
};

// An entry inside the root, placed once: the folder that holds it, opened below the root without
// following a link, and its name there.
struct PlacedEntry {
    UniqueFd folder;
    fs::path name;
};

Result<WorkspaceTarget> resolve_workspace_target(std::string_view workspace_root, std::string_view relative_path) {
    const std::string root(trim_white_space(readable_text(workspace_root)));
    if (!is_valid_project_root(root)) return Error::of("Invalid workspace root");
    TRY_ASSIGN(fs::path canonical_root, canonical_workspace_root(root));
    TRY_ASSIGN(fs::path relative, sanitize_relative_path(relative_path));
    // The folder the checks speak of is the one every access goes through: a root swapped for a
    // link, before or after it was resolved, is refused here.
    auto root_fd = platform::open_same_folder(root, canonical_root);
    if (!root_fd) return Error::of("Invalid workspace root: " + root_fd.error_text());
    fs::path target = fs::path(root) / relative;
    return WorkspaceTarget{root, std::move(canonical_root), std::move(root_fd).value(), std::move(target)};
}

// The components of `path` after those of the canonical root ("." when there are none); `path`
// is canonical and lies under the root.
fs::path relative_below(const WorkspaceTarget& where, const fs::path& path) {
    auto it = path.begin();
    for (auto root_it = where.canonical_root.begin(); root_it != where.canonical_root.end(); ++root_it) ++it;
    fs::path relative;
    for (; it != path.end(); ++it) relative /= *it;
    return relative.empty() ? fs::path(".") : relative;
}

Result<UniqueFd> open_folder_below(const WorkspaceTarget& where, const fs::path& canonical_folder) {
    return open_beneath(where.root_fd.get(), relative_below(where, canonical_folder), O_PATH | O_DIRECTORY, 0);
}

// `canonical_folder` (under the root) and a name in it.
Result<PlacedEntry> place(const WorkspaceTarget& where, const fs::path& canonical_folder, const fs::path& name) {
    TRY_ASSIGN(UniqueFd folder, open_folder_below(where, canonical_folder));
    return PlacedEntry{std::move(folder), name};
}

Result<UniqueFd> open_placed(const PlacedEntry& entry, int flags, mode_t mode = 0) {
    return open_beneath(entry.folder.get(), entry.name, flags, mode);
}

// Creates `directory` and its missing ancestors, each below the last one that exists, without
// following a link that appears on the way. `made` removes them again unless the write keeps them.
Result<void> create_directories_confined(const WorkspaceTarget& where, const fs::path& directory,
                                         platform::MadeFolders& made) {
    fs::path existing = directory;
    std::vector<fs::path> missing;  // innermost first
    while (!platform::exists(existing)) {
        const fs::path parent = existing.parent_path();
        if (parent.empty() || parent == existing) break;
        missing.push_back(existing.filename());
        existing = parent;
    }
    const auto canonical_existing = platform::canonical_path(existing);
    if (!canonical_existing || !lies_under(*canonical_existing, where.canonical_root)) return escapes_root();
    TRY_ASSIGN(UniqueFd base, open_folder_below(where, *canonical_existing));
    return made.make(std::move(base), {missing.rbegin(), missing.rend()});
}

}  // namespace

Result<WriteWorkspaceFilePayload> JsonDecoder<WriteWorkspaceFilePayload>::take(Json&& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(std::move(value), "WriteWorkspaceFilePayload",
                                  {"workspaceRoot", "relativePath", "content", "mergeMode"}));
    TRY_ASSIGN(std::string workspace_root, fields.required<std::string>("workspaceRoot"));
    TRY_ASSIGN(std::string relative_path, fields.required<std::string>("relativePath"));
    TRY_ASSIGN(std::string content, fields.required<std::string>("content"));
    TRY_ASSIGN(std::optional<std::string> merge_mode, fields.optional<std::string>("mergeMode"));
    return WriteWorkspaceFilePayload{std::move(workspace_root), std::move(relative_path), std::move(content),
                                     std::move(merge_mode)};
}

Json to_json(const WriteWorkspaceFileResult& result) {
    return Json{
        {"path", result.path}, {"written", result.written}, {"merged", result.merged}, {"skipped", result.skipped}};
}

Result<fs::path> canonical_workspace_root(const fs::path& root) {
    auto canonical = platform::canonical_path(root);
    if (!canonical) return Error::of("Invalid workspace root: " + canonical.error_text());
    if (!platform::is_folder(*canonical)) return Error::of("Invalid workspace root");
    return std::move(canonical).value();
}

Result<fs::path> existing_file_under_root(const fs::path& canonical_root, const fs::path& path) {
    auto canonical = platform::canonical_path(path);
    if (!canonical) return Error::of("Invalid file path: " + canonical.error_text());
    if (!lies_under(*canonical, canonical_root)) return escapes_root();
    return std::move(canonical).value();
}

Result<std::string> read_workspace_file(std::string_view workspace_root, std::string_view relative_path) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(workspace_root, relative_path));
    if (!platform::is_regular_file(where.target))
        return Error::of("File not found: " + shortened_for_message(where.target.string()));
    TRY_ASSIGN(const fs::path file, existing_file_under_root(where.canonical_root, where.target));
    TRY_ASSIGN(const UniqueFd fd,
               open_beneath(where.root_fd.get(), relative_below(where, file), O_RDONLY | kNeverWaitToOpen, 0));
    return read_text(fd.get());
}

Result<WriteWorkspaceFileResult> write_workspace_file(const WriteWorkspaceFilePayload& payload) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(payload.workspace_root, payload.relative_path));
    const std::string mode = to_lower_full(payload.merge_mode.value_or("overwrite"));
    const fs::path& target = where.target;
    const fs::path directory = target.parent_path();
    if (directory.empty()) return Error::of("Invalid target path");

    // A write that fails leaves no folder it made behind.
    platform::MadeFolders made;
    if (!platform::exists(directory)) TRY(create_directories_confined(where, directory, made));
    auto canonical_directory = platform::canonical_path(directory);
    if (!canonical_directory) return Error::of("Invalid target directory: " + canonical_directory.error_text());
    if (!lies_under(*canonical_directory, where.canonical_root)) return escapes_root();

    const bool target_exists = platform::exists(target);
    // A dangling link counts too: creating through it would land wherever it points.
    const bool existing = target_exists || platform::is_link(target);
    std::optional<fs::path> existing_file;
    if (existing) {
        TRY_ASSIGN(fs::path file, existing_file_under_root(where.canonical_root, target));
        existing_file = std::move(file);
    }

    WriteWorkspaceFileResult result{target.string(), false, false, false};
    if (target_exists && mode == "skip_if_exists") {
        result.skipped = true;
        made.keep();
        return result;
    }
    // The one place of the file from here on: the existing file, or the new name in its folder.
    TRY_ASSIGN(const PlacedEntry entry, existing_file
                                            ? place(where, existing_file->parent_path(), existing_file->filename())
                                            : place(where, *canonical_directory, target.filename()));
    std::string merged_text;
    std::string_view bytes = payload.content;
    if (target_exists && mode == "merge_html_body") {
        TRY_ASSIGN(const UniqueFd reader, open_placed(entry, O_RDONLY | kNeverWaitToOpen));
        TRY_ASSIGN(const std::string existing_text, read_text(reader.get()));
        merged_text = merge_html_body(existing_text, payload.content);
        bytes = merged_text;
        result.merged = true;
    }
    TRY_ASSIGN(const UniqueFd writer, existing_file ? open_placed(entry, O_WRONLY | O_TRUNC | kNeverWaitToOpen)
                                                    : open_placed(entry, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (auto written = platform::write_all(writer.get(), bytes); !written) {
        // A file this call created goes too, so that its folders can.
        if (!existing_file) (void)platform::remove_file_at(entry.folder.get(), entry.name.c_str());
        return std::move(written).error();
    }
    made.keep();
    result.written = true;
    return result;
}

Result<bool> delete_workspace_file(std::string_view workspace_root, std::string_view relative_path) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(workspace_root, relative_path));
    if (!platform::exists(where.target)) return false;
    if (!platform::is_regular_file(where.target)) return Error::of("Refusing to delete a non-file workspace path");
    TRY_ASSIGN(const fs::path file, existing_file_under_root(where.canonical_root, where.target));
    // The entry the path names: a link goes itself, the file it leads to stays.
    const bool at_link = platform::is_link(where.target);
    fs::path folder = file.parent_path();
    if (at_link) {
        TRY_ASSIGN(fs::path link_folder, existing_file_under_root(where.canonical_root, where.target.parent_path()));
        folder = std::move(link_folder);
    }
    TRY_ASSIGN(const PlacedEntry entry, place(where, folder, at_link ? where.target.filename() : file.filename()));
    TRY(platform::remove_file_at(entry.folder.get(), entry.name.c_str()));
    return true;
}

}  // namespace trevalune
