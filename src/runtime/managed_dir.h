#pragma once
// Leased scratch run directories under <root>/runs: each one is named "<kind>-<32 hex>", holds a
// lease naming its owner process and byte reservation, and is deleted when its owner lets go.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace trevalune::runtime {

inline constexpr std::uint64_t kReservationCapBytes = 4'294'967'296;
inline constexpr std::uint64_t kStaleRunSeconds = 21'600;
inline constexpr int kUniqueNameAttempts = 16;
inline constexpr const char* kRunLeaseName = ".corventis-trevalune-run";

// What each caller reserves for its run directory.
inline constexpr std::uint64_t kProcessRunReservation = 536'870'912;
inline constexpr std::uint64_t kLoginRunReservation = 536'870'912;
inline constexpr std::uint64_t kStabilizeRunReservation = 1'342'177'280;

// Keeps, in order, ASCII letters, digits and hyphens, at most 32 of them.
std::string filter_run_kind(std::string_view kind);

// Creates `parent` (0700, with missing ancestors) and in it one new empty 0700 directory named
// `prefix` + 32 hex digits, trying up to 16 names.
Result<std::filesystem::path> create_private_dir(const std::filesystem::path& parent, std::string_view prefix);

// The owner of one run directory; releasing it deletes the directory. Move-only.
class ManagedDir {
public:
    // Under the "run-allocation" lock: checks every run directory's lease, reaps those whose owner
    // is dead and that are older than 6 hours, caps the live reservations (this one included) at
    // 4 GiB, keeps the disk reserve, then creates the directory and its lease.
    static Result<ManagedDir> allocate_with_reservation(std::string_view kind, std::uint64_t reserved_max_bytes);

    ManagedDir(ManagedDir&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_reserved_max_bytes(other.m_reserved_max_bytes) {}
    ManagedDir& operator=(ManagedDir&& other) noexcept;
    ManagedDir(const ManagedDir&) = delete;
    ManagedDir& operator=(const ManagedDir&) = delete;
    ~ManagedDir() { drop(); }

    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t reserved_max_bytes() const { return m_reserved_max_bytes; }

    // Creates the 0700 folder `name` inside the run directory. Children work there, never in the
    // run directory itself, so the lease stays out of their reach.
    Result<std::filesystem::path> create_subfolder(std::string_view name) const;

private:
    ManagedDir(std::filesystem::path path, std::uint64_t reserved)
        : m_path(std::move(path)), m_reserved_max_bytes(reserved) {}
    // Deletes the directory after checking again that it is a leased run directory of this root.
    void drop() noexcept;

    std::filesystem::path m_path;
    std::uint64_t m_reserved_max_bytes = 0;
};

}  // namespace trevalune::runtime
