/*
 * Checks the life of a run directory: allocation with a lease file and a byte reservation, the
 * scan of its neighbours that an allocation makes, and removal when the owning object ends. Tests
 * plant directories as other processes would have left them, then allocate and compare both the
 * error and what remains on disk. Reservations of the runs found are added up against 4 GiB, and a
 * run whose owner is dead still counts until it is old enough to be reaped. The last test lets
 * several threads allocate and release at once.
 */
#include "runtime/managed_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "runtime/runtime_seams.h"
#include "runtime_area_fixture.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using testing::lease_text;
using testing::own_identity;
using testing::own_pid;
using namespace testing;

// In seconds, the unit in which plant_run takes an age.
constexpr std::int64_t kHours = 3600;

class ManagedDirTest : public testing::RuntimeAreaTest {
protected:
    // Names this very process, so the owner counts as alive for as long as the test runs.
    std::string live_lease(std::uint64_t reserved) const { return lease_text(own_pid(), own_identity(), reserved); }
    std::string dead_lease(std::uint64_t reserved) const { return lease_text(dead_pid, 1, reserved); }
    // Drawn once for each test, so all dead leases within a test name the same reaped child.
    const std::uint32_t dead_pid = testing::reaped_pid();
};

TEST_F(ManagedDirTest, AllocatesALeasedPrivateDirectoryAndDropsIt) {
    fs::path path;
    {
        auto dir = ManagedDir::allocate_with_reservation("Sandbox Run/1", kProcessRunReservation);
        ASSERT_TRUE(dir) << dir.error_text();
        // Copied out because the directory object no longer exists when the path is checked after
        // the block.
        path = dir->path();
        EXPECT_EQ(path.parent_path(), runs());
        EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("SandboxRun1-[0-9a-f]{32}"))) << path;
        EXPECT_EQ(dir->reserved_max_bytes(), kProcessRunReservation);
        // The whole text is compared: the lease must carry this process's pid and identity, since
        // other allocations judge by them whether the run is still in use.
        EXPECT_EQ(read_file(path / kRunLeaseName), live_lease(kProcessRunReservation));
        // Modes 0700 and 0600: group and others can neither enter the run nor read its lease.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(path / kRunLeaseName).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // The lock is gone while the run is still held, so it covers the allocation only and a
        // long run does not block others.
        EXPECT_FALSE(fs::exists(root() / ".run-allocation.lock"));

        // What a child leaves behind goes too, links are removed and not followed, read-only
        // folders are emptied.
        const auto work = dir->create_subfolder("work");
        ASSERT_TRUE(work) << work.error_text();
        write_file(*work / "deep/er/file", "x");
        write_file(scratch / "outside/keep", "keep");
        fs::create_directory_symlink(scratch / "outside", *work / "link-out");
        ::chmod((*work / "deep").c_str(), 0500);
        // Ownership moves here, and at the closing brace this object ends before dir does. Mode
        // 0500 on "deep" keeps an ordinary user from removing "er" inside it, so the release must
        // first give back write permission.
        ManagedDir moved = std::move(dir).value();
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(scratch / "outside/keep"), "keep");
}

TEST_F(ManagedDirTest, KindFilter) {
    EXPECT_EQ(filter_run_kind("Sandbox Run/1"), "SandboxRun1");
    EXPECT_EQ(filter_run_kind("éé"), "");
    EXPECT_EQ(filter_run_kind(std::string(40, 'k')), std::string(32, 'k'));
    // Only characters that are kept count towards the 32: the forty dots fall away and the "d"
    // behind them still gets in.
    EXPECT_EQ(filter_run_kind("a-b_c" + std::string(40, '.') + "d"), "a-bcd");
    // Nothing is left of this kind after filtering, and the allocation is refused instead of
    // making a name without one.
    EXPECT_EQ(ManagedDir::allocate_with_reservation("éé", 1).error_text(),
              "Trevalune runtime allocation kind is invalid");
}

// Every entry the scan can meet, each planted alone in the run area.
TEST_F(ManagedDirTest, ScanTable) {
    const std::string kMalformed = "Trevalune run ownership lease is malformed";
    struct Case {
        const char* what;
        // Called once the runs folder has been emptied, so a case never sees what an earlier one
        // left.
        std::function<void()> plant;
        std::string error;  // empty: the allocation succeeds
        // False only for the two runs that are reaped. The empty folder without a lease survives
        // although the allocation succeeds.
        bool planted_survives;
    };
    const fs::path planted = runs() / "process-planted";
    // Age and owner are judged before the reservation: 0 is malformed in a fresh run, but a dead
    // run of 7 hours with 0 is reaped. The reaping age lies between 5 and 7 hours, and age alone
    // does not reap a live owner's run. The quota cases reserve 4,294,967,296 bytes, the full 4
    // GiB, so the single byte asked for in the loop is refused exactly when the planted run is
    // counted.
    const std::vector<Case> cases = {
        {"a plain file", [&] { write_file(planted, "x"); }, "Trevalune runs area contains an unsafe entry", true},
        {"a link to a folder",
         [&] {
             // The target is a real, empty folder: if the link were followed, it would look like
             // the empty run that is tolerated further down.
             fs::create_directories(scratch / "elsewhere");
             fs::create_directory_symlink(scratch / "elsewhere", planted);
         },
         "Trevalune runs area contains an unsafe entry", true},
        {"no lease, something inside", [&] { write_file(planted / "left", "x"); },
         "Trevalune run is missing its ownership lease", true},
        {"no lease, empty (a release that stopped before its last step)", [&] { fs::create_directories(planted); }, "",
         true},
        {"lease is a folder", [&] { fs::create_directories(planted / kRunLeaseName); },
         "Trevalune run ownership lease is unsafe", true},
        {"lease is a link",
         [&] {
             // The target holds a valid live lease, so the refusal is due to the link itself and
             // not to the text behind it.
             write_file(scratch / "elsewhere-lease", live_lease(1));
             fs::create_directories(planted);
             fs::create_symlink(scratch / "elsewhere-lease", planted / kRunLeaseName);
         },
         "Trevalune run ownership lease is unsafe", true},
        {"lease without identity", [&] { plant_run("process-planted", "pid=1\nreservedMaxBytes=5\n"); }, kMalformed,
         true},
        {"lease not UTF-8", [&] { plant_run("process-planted", "pid=1\n\xff\n"); },
         "Could not read Trevalune run lease: Invalid or incomplete multibyte or wide character (os error 84)", true},
        {"reservation 0, fresh", [&] { plant_run("process-planted", dead_lease(0)); }, kMalformed, true},
        {"reservation above 4 GiB, live", [&] { plant_run("process-planted", live_lease(4'294'967'297)); }, kMalformed,
         true},
        {"reservation 0, stale and dead: reaped first",
         [&] { plant_run("process-planted", dead_lease(0), 7 * kHours); }, "", false},
        {"dead at 7 h: reaped", [&] { plant_run("process-planted", dead_lease(4'294'967'296), 7 * kHours); }, "",
         false},
        {"dead at 5 h: kept and counted", [&] { plant_run("process-planted", dead_lease(4'294'967'296), 5 * kHours); },
         "Trevalune active runtime reservation quota is exhausted", true},
        {"live at 30 days: kept and counted",
         [&] { plant_run("process-planted", live_lease(4'294'967'296), 30 * 24 * kHours); },
         "Trevalune active runtime reservation quota is exhausted", true},
        {"dead with a time in the future: kept",
         [&] { plant_run("process-planted", dead_lease(4'294'967'296), -3600); },
         "Trevalune active runtime reservation quota is exhausted", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(runs());
        // The case that plants a link needs the parent folder to exist.
        fs::create_directories(runs());
        c.plant();
        {
            // Lives in its own block, so a successful run is released before the entries are
            // counted below.
            const auto dir = ManagedDir::allocate_with_reservation("process", 1);
            if (c.error.empty())
                EXPECT_TRUE(dir) << c.what << ": " << dir.error_text();
            else
                EXPECT_EQ(dir.error_text(), c.error) << c.what;
        }
        // symlink_status looks at the entry itself, so a planted link counts as present without
        // being followed.
        EXPECT_EQ(fs::exists(fs::symlink_status(planted)), c.planted_survives) << c.what;
        EXPECT_EQ(entries_of(runs()).size(), c.planted_survives ? 1u : 0u) << c.what;
        EXPECT_FALSE(fs::exists(root() / ".run-allocation.lock")) << c.what;
    }
}

TEST_F(ManagedDirTest, ReservationsUpToFourGibibytesAndTheDiskReserve) {
    // 3.5 GiB held by a live run. The 512 MiB asked for next bring the sum to 4,294,967,296, and
    // the limit itself is still allowed.
    plant_run("process-a", live_lease(3'758'096'384));
    auto first = ManagedDir::allocate_with_reservation("process", 536'870'912);
    ASSERT_TRUE(first) << first.error_text();  // exactly 4 GiB in all
    // The first run is still held here, so the same request now goes over the limit.
    EXPECT_EQ(ManagedDir::allocate_with_reservation("process", 536'870'912).error_text(),
              "Trevalune active runtime reservation quota is exhausted");
    { const ManagedDir released = std::move(first).value(); }

    // With the first run released, 3.5 GiB stay reserved. The small requests below fit the quota,
    // which leaves the disk check to decide.
    RuntimeSeams seams = default_runtime_seams();
    seams.available_bytes = [](const fs::path&) -> Result<std::uint64_t> { return 1'073'741'824 + 99; };
    const ScopedRuntimeSeams scoped(std::move(seams));
    EXPECT_TRUE(ManagedDir::allocate_with_reservation("process", 99));
    // The required reserve is this request's 100 bytes alone, one more than the 99 above the
    // minimum. The 3.5 GiB reserved by process-a are not added.
    EXPECT_EQ(ManagedDir::allocate_with_reservation("process", 100).error_text(),
              "Trevalune runtime disk headroom is insufficient (free=1073741923, required reserve=100, "
              "minimum free=1073741824)");
    EXPECT_EQ(entries_of(runs()), std::vector<std::string>{"process-a"});
}

TEST_F(ManagedDirTest, SixteenNameCollisions) {
    const std::string fixed = "0123456789abcdef0123456789abcdef";
    // The name is the kind plus the uuid returned below without its hyphens, so each draw hits it.
    // The live lease of one byte lets the scan pass over this run without refusing or reaping it.
    fs::create_directories(runs() / ("process-" + fixed));
    write_file(runs() / ("process-" + fixed) / kRunLeaseName, live_lease(1));
    int draws = 0;
    RuntimeSeams seams = default_runtime_seams();
    seams.new_uuid = [&] {
        ++draws;
        return std::string("01234567-89ab-cdef-0123-456789abcdef");
    };
    const ScopedRuntimeSeams scoped(std::move(seams));
    EXPECT_EQ(ManagedDir::allocate_with_reservation("process", 1).error_text(),
              "Could not allocate a unique Trevalune runtime directory");
    // The search for a free name is bounded: after sixteen draws it gives up, and the directory in
    // the way stays as it was.
    EXPECT_EQ(draws, 16);
    EXPECT_EQ(entries_of(runs()).size(), 1u);
}

TEST_F(ManagedDirTest, DropChecksAgainBeforeDeleting) {
    auto already_gone = ManagedDir::allocate_with_reservation("process", 1);
    ASSERT_TRUE(already_gone) << already_gone.error_text();
    fs::remove_all(already_gone->path());
    { const ManagedDir released = std::move(already_gone).value(); }  // nothing to do, nothing reported

    auto lease_gone = ManagedDir::allocate_with_reservation("process", 1);
    ASSERT_TRUE(lease_gone) << lease_gone.error_text();
    const fs::path kept = lease_gone->path();
    write_file(kept / "child-file", "x");
    // Removal depends on the lease still being there at release, not on the object having created
    // the directory.
    fs::remove(kept / kRunLeaseName);
    { const ManagedDir released = std::move(lease_gone).value(); }
    EXPECT_EQ(entries_of(kept), std::vector<std::string>{"child-file"});  // no lease: not ours to delete
}

// Other threads keep allocating and releasing while this one allocates: a run released during a
// scan is skipped, never reported.
TEST_F(ManagedDirTest, RunsReleasedDuringAScanAreSkipped) {
    std::atomic<bool> stop{false};
    // Each thread returns its first unexpected error, or nullopt when it was told to stop, and the
    // main thread does the comparing.
    std::vector<std::future<std::optional<std::string>>> churners;
    for (int t = 0; t < 3; ++t) {
        churners.push_back(std::async(std::launch::async, [&]() -> std::optional<std::string> {
            while (!stop) {
                auto dir = ManagedDir::allocate_with_reservation("churn", 1);
                // Being busy is the one failure allowed under contention; the thread simply tries
                // again.
                if (!dir && dir.error_text() != "Trevalune runtime area is busy") return dir.error_text();
                // The nested file gives the release at the end of each turn several steps, which
                // the other threads' scans can run into.
                if (dir) write_file(dir->path() / "child/file", std::string(100, 'x'));
            }
            return std::nullopt;
        }));
    }
    for (int i = 0; i < 40; ++i) {
        const auto dir = ManagedDir::allocate_with_reservation("process", 1);
        if (!dir) {
            EXPECT_EQ(dir.error_text(), "Trevalune runtime area is busy");
        }
    }
    stop = true;
    // get() waits for the thread to finish, so by the check below the last runs have been released
    // and the area must be empty.
    for (auto& churner : churners) EXPECT_EQ(churner.get(), std::nullopt);
    EXPECT_EQ(entries_of(runs()), std::vector<std::string>{});
}

}  // namespace
}  // namespace trevalune::runtime
