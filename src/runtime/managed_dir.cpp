/*
 * Gives a process a scratch directory of its own and deletes it when the owning object lets go.
 * Allocation takes the area lock, scans the leases of existing runs, removes stale ones and totals
 * the reservations of the rest, then checks quota and disk before it creates the directory and
 * writes the lease. The lease file is the state shared between processes: later scans read back
 * the keys written here to decide whether an owner still lives. Removal takes the lease last, so a
 * half-deleted run can still be judged.
 */
#include "runtime/managed_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/canonical_path.h"
#include "platform/directories.h"
#include "platform/fd_io.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/own_process.h"
#include "platform/realtime_clock.h"
#include "platform/unique_fd.h"
#include "runtime/area_lock.h"
#include "runtime/disk_accounting.h"
#include "runtime/owner_record.h"
#include "runtime/process_identity.h"
#include "runtime/runtime_files.h"
#include "runtime/runtime_root.h"
#include "runtime/runtime_seams.h"
#include "runtime/tree_removal.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::runtime {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

constexpr const char* kRunText = "Could not inspect Trevalune run: ";
constexpr const char* kUnsafeEntry = "Trevalune runs area contains an unsafe entry";
constexpr const char* kMalformedLease = "Trevalune run ownership lease is malformed";

bool is_kind_character(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

// A run directory whose lease is gone and that holds nothing else is one being released (the lease
// goes last), or one whose release stopped just before its last step: neither is an owner to judge.
bool released_meanwhile(int run_fd) {
    const auto names = list_names(run_fd);
    return names && names->empty();
}

// The sum of the reservations of the run directories kept, after reaping the stale ones of dead
// owners. Entries that vanish while the scan looks at them (a run being released) are skipped.
Result<std::uint64_t> scan_run_area(const fs::path& runs, const struct timespec& now) {
    auto runs_opened = platform::open_folder(runs);
    if (!runs_opened) return Error::of("Could not inspect Trevalune runs area: " + runs_opened.error_text());
    const UniqueFd runs_fd = std::move(runs_opened).value();
    auto names = list_names(runs_fd.get());
    if (!names) return Error::of(kRunText + names.error_text());

    std::uint64_t reserved = 0;
    for (const std::string& name : *names) {
        const auto entry = platform::entry_status(runs_fd.get(), name.c_str());
        if (!entry) {
            if (entry.error().error_number == ENOENT) continue;
            return Error::of(kRunText + entry.error_text());
        }
        if (!S_ISDIR(entry->st_mode)) return Error::of(kUnsafeEntry);
        auto run_opened = platform::open_folder_at(runs_fd.get(), name.c_str());
        if (!run_opened) {
            const int error = run_opened.error().error_number;
            if (error == ENOENT) continue;
            if (error == ELOOP || error == ENOTDIR) return Error::of(kUnsafeEntry);
            return Error::of(kRunText + run_opened.error_text());
        }
        const UniqueFd run_fd = std::move(run_opened).value();

        const auto lease = platform::entry_status(run_fd.get(), kRunLeaseName);
        if (!lease) {
            if (lease.error().error_number == ENOENT && released_meanwhile(run_fd.get())) continue;
            return Error::of("Trevalune run is missing its ownership lease");
        }
        if (S_ISDIR(lease->st_mode) || S_ISLNK(lease->st_mode))
            return Error::of("Trevalune run ownership lease is unsafe");
        // The age comes from the run directory's own modification time, which file writes deeper
        // down do not move. A long, busy run can therefore look stale, and the owner test below
        // keeps it.
        const bool stale = older_than(entry->st_mtim, now, kStaleRunSeconds);

        // O_NOFOLLOW refuses a link put in place since the status call, and O_NONBLOCK keeps the
        // open from waiting on a FIFO with no writer.
        auto lease_opened = platform::open_file_at(run_fd.get(), kRunLeaseName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!lease_opened) {
            if (lease_opened.error().error_number == ENOENT) continue;
            return Error::of("Could not read Trevalune run lease: " + lease_opened.error_text());
        }
        const UniqueFd lease_fd = std::move(lease_opened).value();
        auto text = platform::read_all(lease_fd.get());
        if (!text) return Error::of("Could not read Trevalune run lease: " + text.error_text());
        if (!is_valid_utf8(*text)) return os_error_with("Could not read Trevalune run lease: ", EILSEQ);

        const auto pid = first_number(*text, "pid=", UINT32_MAX);
        const auto identity = first_number(*text, "processIdentity=", UINT64_MAX);
        if (!pid || !identity) return Error::of(kMalformedLease);
        // Both conditions must hold. A dead owner's run that is not yet stale stays, and its
        // reservation still counts against the quota.
        if (stale && !lease_owner_is_alive(static_cast<std::uint32_t>(*pid), *identity)) {
            auto reaped = remove_tree_at(runs_fd.get(), name, kRunLeaseName);
            if (!reaped) return Error::of("Could not reap stale Trevalune run: " + reaped.error_text());
            continue;
        }
        // Read after the reaping step, so a stale run of a dead owner goes even when this line is
        // bad. For a run that stays, zero or more than 4 GiB is malformed and fails the whole
        // scan.
        const auto reservation = first_number(*text, "reservedMaxBytes=", kReservationCapBytes);
        if (!reservation || *reservation == 0) return Error::of(kMalformedLease);
        reserved = saturating_add(reserved, *reservation);
    }
    return reserved;
}

// The key names must match the prefixes the scan looks for. The text is synced before the close,
// and the close result is returned because a write error can surface that late.
Result<void> write_lease(const fs::path& directory, std::uint32_t pid, std::uint64_t identity, std::uint64_t reserved) {
    TRY_ASSIGN(const UniqueFd folder, platform::open_folder(directory, platform::Links::no_follow));
    TRY_ASSIGN(UniqueFd lease, platform::create_exclusive_at(folder.get(), kRunLeaseName));
    TRY(platform::write_all(lease.get(), "schemaVersion=2\npid=" + std::to_string(pid) +
                                             "\nprocessIdentity=" + std::to_string(identity) +
                                             "\nreservedMaxBytes=" + std::to_string(reserved) + "\n"));
    TRY(platform::sync_file(lease.get()));
    return lease.close();
}

// Deletes a run directory given by its full path, fd-relative from its parent, lease last.
void remove_run_directory(const fs::path& directory) {
    // The result is dropped: callers are already failing or cannot report. A directory left with
    // its lease is picked up by a later scan once it is stale and its owner dead.
    if (const auto parent = platform::open_folder(directory.parent_path()))
        (void)remove_tree_at(parent->get(), directory.filename().string(), kRunLeaseName);
}

}  // namespace

std::string filter_run_kind(std::string_view kind) { return keep_characters(kind, is_kind_character, 32); }

Result<fs::path> create_private_dir(const fs::path& parent, std::string_view prefix) {
    if (auto made = make_private_directories(parent); !made)
        return Error::of("Could not create Trevalune runtime area: " + made.error_text());
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        const fs::path candidate = parent / (std::string(prefix) + new_hex_name());
        // The mkdir itself claims the name, so two processes cannot both get it. An existing name
        // leads to another try; other errors end the loop at once.
        auto made = platform::make_directory(candidate, 0700);
        if (made) return candidate;
        if (made.error().error_number != EEXIST)
            return Error::of("Could not allocate Trevalune runtime directory: " + made.error_text());
    }
    return Error::of("Could not allocate a unique Trevalune runtime directory");
}

Result<ManagedDir> ManagedDir::allocate_with_reservation(std::string_view kind, std::uint64_t reserved_max_bytes) {
    const std::string filtered = filter_run_kind(kind);
    if (filtered.empty()) return Error::of("Trevalune runtime allocation kind is invalid");
    TRY_ASSIGN(const fs::path root, runtime_root());
    const fs::path runs = root / "runs";
    if (auto made = make_private_directories(runs); !made)
        return Error::of("Could not create Trevalune runs area: " + made.error_text());
    // Held until the function returns, so the quota sum stays true while the new run is added. It
    // also hides from other allocations the moment when the directory exists without a lease and
    // would pass for one being released.
    TRY_ASSIGN(const AreaLock lock, lock_persistent_area("run-allocation"));

    const struct timespec now = platform::realtime_now();
    TRY_ASSIGN(const std::uint64_t reserved, scan_run_area(runs, now));
    // Filling the cap exactly is allowed: eight runs of 536,870,912 bytes make 4,294,967,296 and
    // pass, a ninth is refused.
    if (saturating_add(reserved, reserved_max_bytes) > kReservationCapBytes)
        return Error::of("Trevalune active runtime reservation quota is exhausted");
    TRY(verify_storage_headroom(root, reserved_max_bytes));
    const auto pid = static_cast<std::uint32_t>(platform::own_process_id());
    const auto identity = process_identity(pid);
    if (!identity) return Error::of("Could not establish the Trevalune runtime owner identity");
    TRY_ASSIGN(fs::path directory, create_private_dir(runs, filtered + "-"));
    // No ManagedDir owns the directory yet, so a failed lease has to be cleaned up by hand.
    if (auto leased = write_lease(directory, pid, *identity, reserved_max_bytes); !leased) {
        remove_run_directory(directory);
        return Error::of("Could not persist Trevalune run lease: " + leased.error_text());
    }
    return ManagedDir(std::move(directory), reserved_max_bytes);
}

// Assigning to itself must do nothing, since drop() would delete the directory still in use.
// Emptying the other object's path makes its later destructor a no-op.
ManagedDir& ManagedDir::operator=(ManagedDir&& other) noexcept {
    if (this != &other) {
        drop();
        m_path = std::exchange(other.m_path, {});
        m_reserved_max_bytes = other.m_reserved_max_bytes;
    }
    return *this;
}

Result<fs::path> ManagedDir::create_subfolder(std::string_view name) const {
    const fs::path folder = m_path / std::string(name);
    TRY(platform::make_directory(folder, 0700));
    return folder;
}

// The path is cleared first, so a second call does nothing. A check that fails leaves the
// directory on disk without an error, as there is no caller to tell.
void ManagedDir::drop() noexcept {
    const fs::path path = std::exchange(m_path, {});
    if (path.empty()) return;
    const auto root = runtime_root();
    if (!root) return;
    // runtime_root() returns a resolved path, so this one is resolved too before the two are
    // compared.
    const auto canonical = platform::canonical_path(path);
    if (!canonical) return;
    const auto lease = platform::status_of(*canonical / kRunLeaseName, platform::Links::no_follow);
    if (!lease || S_ISDIR(lease->st_mode) || S_ISLNK(lease->st_mode)) return;
    const fs::path runs = *root / "runs";
    if (*canonical == runs || !platform::lies_under(*canonical, runs)) return;
    remove_run_directory(*canonical);
}

}  // namespace trevalune::runtime
