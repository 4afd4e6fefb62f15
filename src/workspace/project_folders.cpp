/*
 * Answers questions about folders from path text that is normalized first and then tested against
 * the disk, with nothing cached between calls. The two yes-or-no checks report an unusable path as
 * false, while a listing returns an error that says what was wrong. A listing opens its folder
 * once, reads the entries through that descriptor, drops hidden names, sorts the rest and only
 * then cuts to the limit, so the limit never decides which names are compared.
 */
#include "workspace/project_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/canonical_path.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "support/unicode.h"
#include "workspace/input_path.h"

namespace trevalune {
namespace fs = std::filesystem;
using platform::UniqueFd;
namespace {

// Climbs from the missing path one parent at a time: for "/home/a/b/c" with only "/home/a"
// present, the hint names "/home/a". The climb ends at the root, which is its own parent, or at an
// empty parent, as for a single relative name, and then the hint is empty.
std::string nearest_existing_folder_hint(const fs::path& missing) {
    fs::path current = missing;
    for (fs::path parent = current.parent_path(); !parent.empty() && parent != current;
         current = parent, parent = parent.parent_path()) {
        if (platform::exists(parent))
            return " (nearest existing folder: '" + shortened_for_message(parent.string()) +
                   "' -- check the remaining path for typos or extra spaces)";
    }
    return "";
}

// A path joined the way listings show it: one separator, none added after a trailing one.
std::string joined_text(std::string_view folder, std::string_view name) {
    std::string text(folder);
    if (!text.ends_with('/')) text += '/';
    text += name;
    return text;
}

}  // namespace

Json to_json(const DirEntry& entry) {
    return Json{{"name", entry.name}, {"path", entry.path}, {"isDir", entry.is_dir}};
}

bool path_exists(std::string_view path) { return platform::exists(normalize_input_path(path)); }

bool is_valid_project_root(std::string_view path) {
    const std::string normalized = normalize_input_path(path);
    if (normalized.empty() || normalized == ".") return false;
    if (!normalized.starts_with('/')) return false;
    if (!platform::is_folder(normalized)) return false;

    // From here on a failed lookup accepts the folder: the answer is false only when both
    // canonical paths are known and equal. A folder inside the installation folder is therefore
    // accepted.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return true;
    const fs::path install_folder = executable.parent_path();
    if (install_folder.empty()) return true;
    const auto canonical_install = platform::canonical_path(install_folder);
    const auto canonical_candidate = platform::canonical_path(normalized);
    if (!canonical_install || !canonical_candidate) return true;
    // The program's own installation folder is no project.
    return *canonical_install != *canonical_candidate;
}

Result<std::vector<DirEntry>> list_directory(std::string_view path, std::optional<std::uint64_t> limit) {
    const std::string folder = normalize_input_path(path);
    if (!platform::exists(folder))
        return Error::of("Path does not exist: " + shortened_for_message(folder) +
                         nearest_existing_folder_hint(folder));
    if (!platform::is_folder(folder)) return Error::of("Not a directory: " + shortened_for_message(folder));
    // An absent limit gives 200 and 900 gives 500, but an explicit 0 stays 0 and yields an empty
    // list.
    const std::uint64_t cap = limit ? std::min(*limit, kMaxListLimit) : kDefaultListLimit;

    TRY_ASSIGN(const UniqueFd folder_fd, platform::open_folder(folder));
    TRY_ASSIGN(const std::vector<platform::FolderEntry> raw_entries, platform::list_folder_entries(folder_fd.get()));

    struct Listed {
        std::string sort_key;
        DirEntry entry;
    };
    std::vector<Listed> listed;
    for (const platform::FolderEntry& raw : raw_entries) {
        // The text shown is always valid UTF-8, but the status call below needs the raw bytes,
        // since a replaced character would name a different entry.
        std::string name = utf8_lossy(raw.name);
        if (name.starts_with('.')) continue;
        bool is_dir = raw.type == DT_DIR;
        // Some file systems report no entry type, so the status is asked for. If that fails for
        // one entry, the whole listing fails.
        if (raw.type == DT_UNKNOWN) {
            TRY_ASSIGN(const struct stat info, platform::entry_status(folder_fd.get(), raw.name.c_str()));
            is_dir = S_ISDIR(info.st_mode);
        }
        std::string entry_path = joined_text(folder, name);
        // Braced initialisers run left to right, so the sort key is computed before `name` is
        // moved away.
        listed.push_back(Listed{to_lower_full(name), DirEntry{std::move(name), std::move(entry_path), is_dir}});
    }
    // Folder "zeta" comes before file "alpha". Names that differ only in case have equal keys and
    // keep the order in which they were read.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.sort_key < b.sort_key;  // byte order of UTF-8, a prefix first
    });

    std::vector<DirEntry> entries;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(cap, listed.size()));
    entries.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) entries.push_back(std::move(listed[i].entry));
    return entries;
}

}  // namespace trevalune
