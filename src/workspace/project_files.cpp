#include "workspace/project_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/canonical_path.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "support/os_error.h"
#include "support/unicode.h"
#include "workspace/html_merge.h"

namespace trevalune {
namespace fs = std::filesystem;
using platform::UniqueFd;
namespace {

constexpr std::string_view kEscapesRoot = "Target path escapes workspace root";
constexpr std::string_view kInvalidRelativePath = "Invalid relative path";
// Opening a named pipe would otherwise block the window thread until a peer shows up; regular
// files ignore the flag.
constexpr int kNeverWaitToOpen = O_NONBLOCK;

// A text with a NUL byte names no file: the system calls would silently stop at the NUL.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<struct stat> stat_following(const fs::path& path) {
    struct stat info {};
    if (has_nul(path.native()) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<struct stat> stat_of_link(const fs::path& path) {
    struct stat info {};
    if (has_nul(path.native()) || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

bool exists_following_links(const fs::path& path) { return stat_following(path).has_value(); }

bool is_folder(const fs::path& path) {
    const auto info = stat_following(path);
    return info && S_ISDIR(info->st_mode);
}

bool is_plain_file(const fs::path& path) {
    const auto info = stat_following(path);
    return info && S_ISREG(info->st_mode);
}

// Texts from the page are UTF-8 already; anything else is read leniently rather than refused.
std::string valid_text(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
}

bool strip_prefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.erase(0, prefix.size());
    return true;
}

bool strip_suffix(std::string& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.erase(text.size() - suffix.size());
    return true;
}

// The components of `path` after those of `root` ("." when there are none); `path` lies under
// `root` and both are canonical.
fs::path relative_below(const fs::path& root, const fs::path& path) {
    auto it = path.begin();
    for (auto root_it = root.begin(); root_it != root.end(); ++root_it) ++it;
    fs::path relative;
    for (; it != path.end(); ++it) relative /= *it;
    return relative.empty() ? fs::path(".") : relative;
}

Result<UniqueFd> open_canonical_root(const fs::path& canonical_root) {
    const int fd = ::open(canonical_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    return UniqueFd(fd);
}

Result<std::string> read_text(int fd) {
    TRY_ASSIGN(std::string bytes, platform::read_all(fd));
    // The system's text for an illegal byte sequence.
    if (!is_valid_utf8(bytes)) return Error::of(os_error_text(EILSEQ));
    return bytes;
}

std::string nearest_existing_folder_hint(const fs::path& missing) {
    fs::path current = missing;
    for (fs::path parent = current.parent_path(); !parent.empty() && parent != current;
         current = parent, parent = parent.parent_path()) {
        if (exists_following_links(parent))
            return " (nearest existing folder: '" + parent.string() +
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

// What the three confined file operations share: the root as given (trimmed), its canonical
// form, and the target as the root joined with the cleaned relative path.
struct WorkspaceTarget {
    fs::path root;
    fs::path canonical_root;
    fs::path target;
};

Result<WorkspaceTarget> resolve_workspace_target(std::string_view workspace_root, std::string_view relative_path) {
    const std::string root(trim_white_space(valid_text(workspace_root)));
    if (!is_valid_project_root(root)) return Error::of("Invalid workspace root");
    TRY_ASSIGN(fs::path canonical_root, canonical_workspace_root(root));
    TRY_ASSIGN(fs::path relative, sanitize_relative_path(relative_path));
    fs::path target = fs::path(root) / relative;
    return WorkspaceTarget{root, std::move(canonical_root), std::move(target)};
}

// Creates `directory` and its missing ancestors, each below the last one that exists, without
// following a link that appears on the way.
Result<void> create_directories_confined(const WorkspaceTarget& where, int root_fd, const fs::path& directory) {
    fs::path existing = directory;
    std::vector<fs::path> missing;  // innermost first
    while (!exists_following_links(existing)) {
        const fs::path parent = existing.parent_path();
        if (parent.empty() || parent == existing) break;
        missing.push_back(existing.filename());
        existing = parent;
    }
    const auto canonical_existing = platform::canonical_path(existing);
    if (!canonical_existing || !lies_under(*canonical_existing, where.canonical_root))
        return Error::of(std::string(kEscapesRoot));
    TRY_ASSIGN(UniqueFd current,
               open_beneath(root_fd, relative_below(where.canonical_root, *canonical_existing), O_PATH | O_DIRECTORY, 0));
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (::mkdirat(current.get(), name->c_str(), 0777) != 0 && errno != EEXIST) return last_os_error();
        TRY_ASSIGN(UniqueFd next, open_beneath(current.get(), *name, O_PATH | O_DIRECTORY, 0));
        current = std::move(next);
    }
    return {};
}

Result<UniqueFd> open_walking(int directory, const fs::path& relative, int flags, mode_t mode) {
    std::vector<fs::path> names;
    for (const fs::path& component : relative) {
        if (component == ".") continue;
        if (component == ".." || component.has_root_directory() || component.empty())
            return Error::of(os_error_text(EXDEV));
        names.push_back(component);
    }
    if (names.empty()) names.emplace_back(".");
    // A link met anywhere reads as the kernel's own refusal of links, whatever the flags made of it.
    const auto open_component = [](int at, const fs::path& name, int component_flags, mode_t component_mode)
        -> Result<UniqueFd> {
        const int fd = ::openat(at, name.c_str(), component_flags | O_NOFOLLOW | O_CLOEXEC, component_mode);
        if (fd >= 0) return UniqueFd(fd);
        const int error = errno;
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return Error::of(os_error_text(ELOOP));
        return Error::of(os_error_text(error));
    };
    UniqueFd current;
    const auto at = [&] { return current.valid() ? current.get() : directory; };
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        TRY_ASSIGN(UniqueFd next, open_component(at(), names[i], O_PATH | O_DIRECTORY, 0));
        current = std::move(next);
    }
    TRY_ASSIGN(UniqueFd opened, open_component(at(), names.back(), flags, mode));
    if (flags & O_PATH) {
        // O_PATH with O_NOFOLLOW would hand out the link itself.
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) return last_os_error();
        if (S_ISLNK(info.st_mode)) return Error::of(os_error_text(ELOOP));
    }
    return opened;
}

}  // namespace

Result<UniqueFd> open_beneath(int directory, const fs::path& relative, int flags, mode_t mode,
                              BeneathResolution how) {
    if (has_nul(relative.native())) return Error::of(os_error_text(EINVAL));
    if (how == BeneathResolution::kernel_or_walk) {
        open_how request{};
        request.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        request.mode = (flags & O_CREAT) ? mode : 0;  // the kernel refuses a mode it would not use
        request.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        for (int attempt = 0;; ++attempt) {
            const long fd = ::syscall(SYS_openat2, directory, relative.c_str(), &request, sizeof request);
            if (fd >= 0) return UniqueFd(static_cast<int>(fd));
            // EAGAIN: a rename elsewhere raced the confined lookup; it is safe to look again.
            if ((errno == EAGAIN && attempt < 16) || errno == EINTR) continue;
            // Kernels before 5.6, or sandboxes that filter the call: walk instead.
            if (errno == ENOSYS || errno == EPERM) break;
            return last_os_error();
        }
    }
    return open_walking(directory, relative, flags, mode);
}

Json to_json(const DirEntry& entry) {
    return Json{{"name", entry.name}, {"path", entry.path}, {"isDir", entry.is_dir}};
}

Result<WriteWorkspaceFilePayload> JsonDecoder<WriteWorkspaceFilePayload>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "WriteWorkspaceFilePayload",
                                  {"workspaceRoot", "relativePath", "content", "mergeMode"}));
    TRY_ASSIGN(std::string workspace_root, fields.required<std::string>("workspaceRoot"));
    TRY_ASSIGN(std::string relative_path, fields.required<std::string>("relativePath"));
    TRY_ASSIGN(std::string content, fields.required<std::string>("content"));
    TRY_ASSIGN(std::optional<std::string> merge_mode, fields.optional<std::string>("mergeMode"));
    return WriteWorkspaceFilePayload{std::move(workspace_root), std::move(relative_path), std::move(content),
                                     std::move(merge_mode)};
}

Json to_json(const WriteWorkspaceFileResult& result) {
    return Json{{"path", result.path},
                {"written", result.written},
                {"merged", result.merged},
                {"skipped", result.skipped}};
}

std::string normalize_input_path(std::string_view input) {
    static constexpr std::string_view kInvisible[] = {
        "\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\uFEFF",
    };
    static constexpr std::string_view kQuotes[] = {"\"", "\u2018", "\u2019", "\u201C", "\u201D"};

    std::string text = valid_text(input);
    for (std::string_view invisible : kInvisible)
        for (auto at = text.find(invisible); at != std::string::npos; at = text.find(invisible, at))
            text.erase(at, invisible.size());
    text = std::string(trim_white_space(text));
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view quote : kQuotes) stripped = strip_prefix(text, quote) || stripped;
    }
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view quote : kQuotes) stripped = strip_suffix(text, quote) || stripped;
    }
    // A short text keeps its separator: "/" and a drive root stay as they are.
    if (text.size() > 3 && (text.ends_with('\\') || text.ends_with('/')))
        text.erase(text.find_last_not_of("\\/") + 1);
    return text;
}

bool path_exists(std::string_view path) { return exists_following_links(normalize_input_path(path)); }

bool is_valid_project_root(std::string_view path) {
    const std::string normalized = normalize_input_path(path);
    if (normalized.empty() || normalized == ".") return false;
    if (!normalized.starts_with('/')) return false;
    if (!is_folder(normalized)) return false;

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
    if (!exists_following_links(folder))
        return Error::of("Path does not exist: " + folder + nearest_existing_folder_hint(folder));
    if (!is_folder(folder)) return Error::of("Not a directory: " + folder);
    const std::uint64_t cap = limit ? std::min(*limit, kMaxListLimit) : kDefaultListLimit;

    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid()) return last_os_error();
    struct CloseDir {
        void operator()(DIR* open) const { ::closedir(open); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(folder_fd.get()));
    if (!dir) return last_os_error();
    folder_fd.release();  // the stream owns it now

    struct Listed {
        std::string sort_key;
        DirEntry entry;
    };
    std::vector<Listed> listed;
    for (;;) {
        errno = 0;
        const dirent* raw = ::readdir(dir.get());
        if (!raw) {
            if (errno != 0) return last_os_error();
            break;
        }
        std::string name = utf8_lossy(raw->d_name);
        if (name.starts_with('.')) continue;
        bool is_dir = raw->d_type == DT_DIR;
        if (raw->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(dir.get()), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
            is_dir = S_ISDIR(info.st_mode);
        }
        std::string entry_path = joined_text(folder, name);
        listed.push_back(Listed{to_lower_full(name), DirEntry{std::move(name), std::move(entry_path), is_dir}});
    }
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

Result<fs::path> sanitize_relative_path(std::string_view input) {
    const auto invalid = [] { return Error::of(std::string(kInvalidRelativePath)); };
    if (!is_valid_utf8(input) || has_nul(input)) return invalid();
    std::string_view text = trim_white_space(input);
    while (!text.empty() && (text.front() == '\\' || text.front() == '/')) text.remove_prefix(1);
    if (text.empty()) return invalid();
    // A drive prefix ("C:", "C:x") is a component of its own, never a name.
    const auto is_ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return invalid();

    fs::path relative;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\\/"), text.size());
        const std::string_view component = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (component.empty() || component == ".") continue;
        if (component == "..") return invalid();
        relative /= fs::path(std::string(component));
    }
    if (relative.empty()) return invalid();
    return relative;
}

Result<fs::path> canonical_workspace_root(const fs::path& root) {
    auto canonical = platform::canonical_path(root);
    if (!canonical) return Error::of("Invalid workspace root: " + canonical.error_text());
    if (!is_folder(*canonical)) return Error::of("Invalid workspace root");
    return std::move(canonical).value();
}

Result<fs::path> existing_file_under_root(const fs::path& canonical_root, const fs::path& path) {
    auto canonical = platform::canonical_path(path);
    if (!canonical) return Error::of("Invalid file path: " + canonical.error_text());
    if (!lies_under(*canonical, canonical_root)) return Error::of(std::string(kEscapesRoot));
    return std::move(canonical).value();
}

Result<std::string> read_workspace_file(std::string_view workspace_root, std::string_view relative_path) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(workspace_root, relative_path));
    if (!is_plain_file(where.target)) return Error::of("File not found: " + where.target.string());
    TRY_ASSIGN(const fs::path file, existing_file_under_root(where.canonical_root, where.target));
    TRY_ASSIGN(const UniqueFd root_fd, open_canonical_root(where.canonical_root));
    TRY_ASSIGN(const UniqueFd fd, open_beneath(root_fd.get(), relative_below(where.canonical_root, file),
                                               O_RDONLY | kNeverWaitToOpen, 0));
    return read_text(fd.get());
}

Result<WriteWorkspaceFileResult> write_workspace_file(const WriteWorkspaceFilePayload& payload) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(payload.workspace_root, payload.relative_path));
    const std::string mode = to_lower_full(payload.merge_mode.value_or("overwrite"));
    const fs::path& target = where.target;
    const fs::path directory = target.parent_path();
    if (directory.empty()) return Error::of("Invalid target path");
    TRY_ASSIGN(const UniqueFd root_fd, open_canonical_root(where.canonical_root));

    if (!exists_following_links(directory)) TRY(create_directories_confined(where, root_fd.get(), directory));
    auto canonical_directory = platform::canonical_path(directory);
    if (!canonical_directory) return Error::of("Invalid target directory: " + canonical_directory.error_text());
    if (!lies_under(*canonical_directory, where.canonical_root)) return Error::of(std::string(kEscapesRoot));

    const bool target_exists = exists_following_links(target);
    const auto link = stat_of_link(target);
    const bool target_is_link = link && S_ISLNK(link->st_mode);
    std::optional<fs::path> existing_file;
    // A dangling link counts too: creating through it would land wherever it points.
    if (target_exists || target_is_link) {
        TRY_ASSIGN(fs::path file, existing_file_under_root(where.canonical_root, target));
        existing_file = std::move(file);
    }

    WriteWorkspaceFileResult result{target.string(), false, false, false};
    if (target_exists && mode == "skip_if_exists") {
        result.skipped = true;
        return result;
    }
    std::string merged_text;
    std::string_view bytes = payload.content;
    if (target_exists && mode == "merge_html_body") {
        TRY_ASSIGN(const UniqueFd reader,
                   open_beneath(root_fd.get(), relative_below(where.canonical_root, *existing_file),
                                O_RDONLY | kNeverWaitToOpen, 0));
        TRY_ASSIGN(const std::string existing_text, read_text(reader.get()));
        merged_text = merge_html_body(existing_text, payload.content);
        bytes = merged_text;
        result.merged = true;
    }

    UniqueFd writer;
    if (existing_file) {
        TRY_ASSIGN(UniqueFd fd, open_beneath(root_fd.get(), relative_below(where.canonical_root, *existing_file),
                                             O_WRONLY | O_TRUNC | kNeverWaitToOpen, 0));
        writer = std::move(fd);
    } else {
        TRY_ASSIGN(const UniqueFd parent,
                   open_beneath(root_fd.get(), relative_below(where.canonical_root, *canonical_directory),
                                O_PATH | O_DIRECTORY, 0));
        TRY_ASSIGN(UniqueFd fd,
                   open_beneath(parent.get(), target.filename(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        writer = std::move(fd);
    }
    TRY(platform::write_all(writer.get(), bytes));
    result.written = true;
    return result;
}

Result<bool> delete_workspace_file(std::string_view workspace_root, std::string_view relative_path) {
    TRY_ASSIGN(const WorkspaceTarget where, resolve_workspace_target(workspace_root, relative_path));
    if (!exists_following_links(where.target)) return false;
    if (!is_plain_file(where.target)) return Error::of("Refusing to delete a non-file workspace path");
    TRY_ASSIGN(const fs::path file, existing_file_under_root(where.canonical_root, where.target));
    TRY_ASSIGN(const UniqueFd root_fd, open_canonical_root(where.canonical_root));
    TRY_ASSIGN(const UniqueFd parent,
               open_beneath(root_fd.get(), relative_below(where.canonical_root, file.parent_path()),
                            O_PATH | O_DIRECTORY, 0));
    if (::unlinkat(parent.get(), file.filename().c_str(), 0) != 0) return last_os_error();
    return true;
}

}  // namespace trevalune
