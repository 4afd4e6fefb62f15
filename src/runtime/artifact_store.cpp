/*
 * Stores a payload and its identity text as two files under one fresh name in a private directory,
 * and checks that a path given later really lies in that directory. Storing takes the area's lock
 * first, then expires old files and compares what remains with the cap before it writes. The lock
 * is held until the call returns, so two callers that follow this order cannot both count on the
 * same free space.
 */
#include "runtime/artifact_store.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/canonical_path.h"
#include "platform/fd_io.h"
#include "platform/file_names.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/realtime_clock.h"
#include "platform/unique_fd.h"
#include "runtime/area_lock.h"
#include "runtime/disk_accounting.h"
#include "runtime/managed_dir.h"
#include "runtime/runtime_files.h"
#include "runtime/runtime_root.h"
#include "runtime/runtime_seams.h"
#include "support/os_error.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

constexpr const char* kAreaName = "updates";
constexpr const char* kEntryText = "Could not inspect Trevalune runtime entry: ";

// Expires the area's old files and sums the sizes of the rest.
Result<std::uint64_t> expire_and_measure(int area_fd, const struct timespec& now) {
    auto names = list_names(area_fd);
    if (!names) return Error::of(kEntryText + names.error_text());
    std::uint64_t total = 0;
    for (const std::string& name : *names) {
        // Looked up relative to the open directory, so the listing, this check and the removal
        // below concern the same folder even if its path is replaced meanwhile.
        const auto info = platform::entry_status(area_fd, name.c_str());
        if (!info) return Error::of(kEntryText + info.error_text());
        // Tested before the age, so a directory or symbolic link stops the store however old it
        // is; it is neither deleted nor counted.
        if (S_ISDIR(info->st_mode) || S_ISLNK(info->st_mode))
            return Error::of("Trevalune persistent area contains an unsafe entry");
        if (older_than(info->st_mtim, now, kArtifactExpirySeconds)) {
            if (auto reaped = platform::remove_file_at(area_fd, name.c_str()); !reaped)
                return Error::of("Could not reap expired Trevalune artifact: " + reaped.error_text());
            continue;
        }
        // Saturating, because a sum that wrapped round would look small and pass the cap.
        // Artefacts and identity files both count, each with its own size.
        total = saturating_add(total, static_cast<std::uint64_t>(info->st_size));
    }
    return total;
}

Result<void> write_synced(int fd, std::string_view bytes) {
    TRY(platform::write_all(fd, bytes));
    return platform::sync_file(fd);
}

// Writes the artefact and its identity under fresh names; on failure nothing it created is left.
Result<fs::path> write_bundle(const fs::path& area, int area_fd, const std::string& extension, std::string_view payload,
                              std::string_view identity) {
    // Only a name that is already taken leads to another round with a new name; other failures
    // return at once.
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::string name = new_hex_name();
        if (!extension.empty()) name += "." + extension;
        auto created = platform::create_exclusive_at(area_fd, name.c_str());
        if (!created) {
            if (created.error().error_number == EEXIST) continue;
            return Error::of("Could not allocate Trevalune runtime file: " + created.error_text());
        }
        UniqueFd artifact = std::move(created).value();
        // Works while the descriptor is still open, since POSIX lets an open file be unlinked.
        const auto discard_artifact = [&] { (void)platform::remove_file_at(area_fd, name.c_str()); };
        if (auto written = write_synced(artifact.get(), payload); !written) {
            discard_artifact();
            return Error::of("Could not persist Trevalune artifact: " + written.error_text());
        }
        const std::string identity_name = artifact_identity_name(name);
        auto identity_created = platform::create_exclusive_at(area_fd, identity_name.c_str());
        // A taken identity name is not retried: the artefact just written is removed and the call
        // fails.
        if (!identity_created) {
            discard_artifact();
            return Error::of("Could not allocate Trevalune artifact identity: " + identity_created.error_text());
        }
        UniqueFd identity_file = std::move(identity_created).value();
        const auto discard_identity = [&] { (void)platform::remove_file_at(area_fd, identity_name.c_str()); };
        auto written = write_synced(identity_file.get(), identity);
        // Some file systems report a failed write only at close, so its result replaces the
        // earlier one and a single branch cleans up after both.
        if (written) written = identity_file.close();
        if (!written) {
            discard_identity();
            discard_artifact();
            return Error::of("Could not persist Trevalune artifact identity: " + written.error_text());
        }
        if (auto closed = artifact.close(); !closed) {
            discard_identity();
            discard_artifact();
            return Error::of("Could not persist Trevalune artifact: " + closed.error_text());
        }
        return area / name;
    }
    return Error::of("Could not allocate a unique Trevalune runtime bundle");
}

}  // namespace

// Dots and slashes are dropped from the hint, so it cannot add a path component to the file name:
// "../x" leaves "x".
std::string filter_artifact_extension(std::string_view hint) {
    return keep_characters(hint, is_ascii_alphanumeric, 12);
}

std::string artifact_identity_name(std::string_view artifact_name) {
    // "ab12.zip" gives "ab12.zip.sha256", while "ab12", which has no dot, gives "ab12..sha256"
    // with two.
    const std::size_t dot = artifact_name.find('.');
    if (dot == std::string_view::npos) return std::string(artifact_name) + "..sha256";
    return std::string(artifact_name) + ".sha256";
}

Result<fs::path> store_persistent_bundle(std::string_view extension_hint, std::string_view payload,
                                         std::string_view identity) {
    const std::string area_name = filter_run_kind(kAreaName);
    if (payload.empty() || area_name.empty()) return Error::of("Trevalune persistent artifact contract is invalid");
    const std::string extension = filter_artifact_extension(extension_hint);
    // Declared before the directory descriptor and therefore destroyed after it: the lock file
    // goes last, when the work in the area is over.
    TRY_ASSIGN(const AreaLock lock, lock_persistent_area(area_name));

    TRY_ASSIGN(const fs::path root, runtime_root());
    const fs::path area = root / area_name;
    if (auto made = make_private_directories(area); !made)
        return Error::of("Could not create Trevalune runtime area: " + made.error_text());
    const struct timespec now = platform::realtime_now();
    // Links are not followed, so a symbolic link standing at the area's name is not entered.
    auto area_opened = platform::open_folder(area, platform::Links::no_follow);
    if (!area_opened) return Error::of("Could not inspect Trevalune runtime area: " + area_opened.error_text());
    const UniqueFd area_fd = std::move(area_opened).value();
    TRY_ASSIGN(const std::uint64_t stored, expire_and_measure(area_fd.get(), now));

    const std::uint64_t needed = saturating_add(payload.size(), identity.size());
    // Reaching the cap exactly is allowed: with a cap of 100 and 60 stored, 40 more pass and 41
    // are refused.
    if (needed > kArtifactAreaCapBytes || saturating_add(stored, needed) > kArtifactAreaCapBytes)
        return Error::of("Trevalune persistent artifact quota is exhausted");
    TRY(verify_storage_headroom(area, needed));
    return write_bundle(area, area_fd.get(), extension, payload, identity);
}

Result<fs::path> contained_persistent_path(const fs::path& path) {
    TRY_ASSIGN(const fs::path root, runtime_root());
    // Both the path and the area are resolved before they are compared; otherwise ".." or a
    // symbolic link could make an outside file appear to lie inside.
    const auto canonical = platform::canonical_path(path);
    if (!canonical) return Error::of("Trevalune runtime artifact does not exist");
    const auto area = platform::canonical_path(root / kAreaName);
    if (!area) return Error::of("Trevalune runtime artifact area does not exist");
    if (!platform::lies_under(*canonical, *area))
        return Error::of("Trevalune runtime artifact is outside its private managed root");
    // Not following links here means that a link put in place after the path was resolved is seen
    // as a link and fails the regular-file test.
    TRY_ASSIGN(const struct stat info, platform::path_status(*canonical, platform::Links::no_follow));
    if (!S_ISREG(info.st_mode)) return Error::of("Trevalune runtime artifact must be a regular file");
    // The resolved path is returned, not the caller's spelling, because it is the one that was
    // checked.
    return *canonical;
}

}  // namespace trevalune::runtime
