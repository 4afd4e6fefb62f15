/*
 * Exercises storing payloads in the updates area and resolving paths back to them, judged by the
 * files left in the folder and by exact error texts. A successful store leaves two files, the
 * payload and its `.sha256` identity, and no lock file. The failure cases follow the order of the
 * checks: payload, lock, entries, quota, disk space, then names and writes. Sparse files and
 * untouched memory take the place of gigabytes, and runtime seams fix the uuid or the free space
 * where a case needs a known answer.
 */
#include "runtime/artifact_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <vector>

#include "runtime/runtime_seams.h"
#include "runtime_area_fixture.h"

namespace trevalune::runtime {
namespace {
namespace fs = std::filesystem;
using namespace testing;

constexpr const char* kFixedUuid = "01234567-89ab-4def-8123-456789abcdef";
// kFixedUuid without its dashes, the form in which it appears in file names.
constexpr const char* kFixedHex = "0123456789ab4def8123456789abcdef";
// In seconds, the unit of plant_sparse's age.
constexpr std::int64_t kDays = 24 * 3600;

// Adds large files that cost nothing, predictable names and a lock check to the shared runtime
// area.
class ArtifactStoreTest : public testing::RuntimeAreaTest {
protected:
    // A file of `size` bytes that occupies no disk block.
    void plant_sparse(const std::string& name, std::uint64_t size, std::int64_t age_seconds = 0) {
        // A test may plant files before any store has created the area.
        fs::create_directories(updates());
        const int fd = ::open((updates() / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(fd, 0);
        // Growing the file this way sets its length without writing data, so it counts in full
        // towards the quota.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        // Comes last because resizing the file renews its modification time. A negative age puts
        // that time in the future.
        testing::set_age(updates() / name, age_seconds);
    }

    // Gives every try the same uuid, so a test can occupy the file names beforehand and a retry
    // meets the same name again. The caller keeps the result in a local while it needs this.
    static ScopedRuntimeSeams fixed_uuid() {
        RuntimeSeams seams = default_runtime_seams();
        seams.new_uuid = [] { return std::string(kFixedUuid); };
        return ScopedRuntimeSeams(std::move(seams));
    }

    void expect_no_lock() const { EXPECT_FALSE(fs::exists(root() / ".updates.lock")); }
};

// Runs `store` in a child process whose files may not grow beyond `limit` bytes and returns the
// error text it got (or "stored").
std::string store_under_file_size_limit(rlim_t limit, const std::function<Result<fs::path>()>& store) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        // The limit holds for a whole process, hence the child: the test process keeps its own
        // limit. It covers the lock file too, so it must leave room for the owner lines; pid=12345
        // and processIdentity=9876543 with their line ends take 10 + 24 = 34 bytes.
        const struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        // The child works in the same folders as the parent, which can inspect them afterwards;
        // only the text has to go through the pipe.
        const auto stored = store();
        const std::string text = stored ? "stored" : stored.error_text();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    // Ends at end of file, which arrives only when no write end is open. Without the parent
    // closing its own copy first, this read would block forever.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    // Empty if the child ended before writing, which matches none of the expected texts.
    return text;
}

TEST_F(ArtifactStoreTest, ExtensionHintTable) {
    struct Case {
        std::string hint;
        std::string extension;
    };
    // The dot in tar.gz is dropped, 14 letters are cut to 12, and a hint with nothing usable in it
    // gives the same result as an empty one.
    const Case cases[] = {
        {"exe", "exe"}, {"tar.gz", "targz"}, {"abcdefghijklmn", "abcdefghijkl"}, {"éé", ""}, {"", ""},
    };
    for (const Case& c : cases) {
        // Payload and identity differ for each hint, so a mix-up between files would show.
        const auto stored = store_persistent_bundle(c.hint, "payload-" + c.hint, "identity-" + c.hint);
        ASSERT_TRUE(stored) << c.hint << ": " << stored.error_text();
        const std::string name = stored->filename().string();
        const std::string pattern = c.extension.empty() ? "[0-9a-f]{32}" : "[0-9a-f]{32}\\." + c.extension;
        EXPECT_TRUE(std::regex_match(name, std::regex(pattern))) << c.hint << ": " << name;
        EXPECT_EQ(stored->parent_path(), updates());
        EXPECT_EQ(read_file(*stored), "payload-" + c.hint);
        // Without an extension the payload is the bare hex name, but the identity keeps the dot of
        // the empty extension and so has two.
        const fs::path identity = updates() / (c.extension.empty() ? name + "..sha256" : name + ".sha256");
        EXPECT_EQ(read_file(identity), "identity-" + c.hint) << identity;
        EXPECT_EQ(fs::status(*stored).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Five cases with two files each.
    EXPECT_EQ(entries_of(updates()).size(), 10u);
    EXPECT_EQ(fs::status(updates()).permissions(), fs::perms::owner_all);
    expect_no_lock();
}

TEST_F(ArtifactStoreTest, EmptyPayloadIsRefusedBeforeTheLock) {
    // Waiting for a live owner would end in the busy error, so the contract error shows that the
    // payload is checked first.
    write_file(root() / ".updates.lock", "pid=" + std::to_string(::getpid()) + "\n");  // a live holder
    EXPECT_EQ(store_persistent_bundle("exe", "", "identity").error_text(),
              "Trevalune persistent artifact contract is invalid");
}

TEST_F(ArtifactStoreTest, AreaCapCountsPayloadAndIdentity) {
    // Leaves ten bytes below the cap, which the 6 payload and 4 identity bytes then fill.
    plant_sparse("held", kArtifactAreaCapBytes - 10);
    EXPECT_TRUE(store_persistent_bundle("exe", "123456", "abcd"));  // exactly 2 GiB in all
    // The area is now full, so a single byte is refused even with an empty identity.
    EXPECT_EQ(store_persistent_bundle("exe", "1", "").error_text(), "Trevalune persistent artifact quota is exhausted");
    // The planted file and the stored pair; the refused call added nothing.
    EXPECT_EQ(entries_of(updates()).size(), 3u);

    // Alone, 2 GiB passes the cap (and reaches the disk check) and one byte more does not. The
    // payloads are untouched anonymous pages, never read.
    fs::remove_all(updates());
    // One mapping serves both calls: without its last byte it is exactly the cap, in full it is
    // one over.
    const std::size_t size = kArtifactAreaCapBytes + 1;
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::string_view huge(static_cast<const char*>(pages), size);
    RuntimeSeams seams = default_runtime_seams();
    // With no free space the disk check is sure to fail, so the payload that passes the cap is
    // turned away there and never written.
    seams.available_bytes = [](const fs::path&) -> Result<std::uint64_t> { return 0; };
    {
        const ScopedRuntimeSeams scoped(std::move(seams));
        EXPECT_EQ(store_persistent_bundle("exe", huge.substr(0, size - 1), "").error_text(),
                  "Trevalune runtime disk headroom is insufficient (free=0, required reserve=2147483648, minimum "
                  "free=1073741824)");
        // Free space is still zero, yet the quota is named: it is judged before the disk.
        EXPECT_EQ(store_persistent_bundle("exe", huge, "").error_text(),
                  "Trevalune persistent artifact quota is exhausted");
    }
    ::munmap(pages, size);
    EXPECT_EQ(entries_of(updates()), std::vector<std::string>{});
    expect_no_lock();
}

TEST_F(ArtifactStoreTest, ExpiryByEachFilesOwnTimeAlsoWhenTheCallThenFails) {
    plant_sparse("old.exe", 5, 8 * kDays);
    // Ten seconds short of seven days (604,800 s), so it stays although the file it belongs to
    // goes.
    plant_sparse("old.exe.sha256", 5, 604'790);  // its artefact's twin, judged on its own
    // A time ahead of the clock must not count as a great age.
    plant_sparse("future", 5, -kDays);
    // With old.exe gone, the two 5-byte files fill the remaining ten bytes, so one more byte is
    // too many. Had either of them been removed as well, the store would have fitted.
    plant_sparse("full", kArtifactAreaCapBytes - 10);
    EXPECT_EQ(store_persistent_bundle("exe", "x", "").error_text(), "Trevalune persistent artifact quota is exhausted");
    EXPECT_EQ(entries_of(updates()), (std::vector<std::string>{"full", "future", "old.exe.sha256"}));

    // The area is still full, but the folder is reported instead: entries are checked before the
    // quota.
    fs::create_directories(updates() / "folder");
    EXPECT_EQ(store_persistent_bundle("exe", "x", "").error_text(),
              "Trevalune persistent area contains an unsafe entry");
    fs::remove(updates() / "folder");
    // The link itself is refused, even though it leads to a regular file in the same area.
    fs::create_symlink(updates() / "full", updates() / "link");
    EXPECT_EQ(store_persistent_bundle("exe", "x", "").error_text(),
              "Trevalune persistent area contains an unsafe entry");
    expect_no_lock();
}

TEST_F(ArtifactStoreTest, FailuresRemoveWhatTheCallCreated) {
    {
        const auto scoped = fixed_uuid();
        // The identity's name is taken: the artefact just written goes again.
        write_file(updates() / (std::string(kFixedHex) + ".exe.sha256"), "someone's");
        // Error 17 is EEXIST. The identity is only ever created anew, so the file already there is
        // neither overwritten nor removed, and this collision ends the call without another try.
        EXPECT_EQ(store_persistent_bundle("exe", "payload", "id").error_text(),
                  "Could not allocate Trevalune artifact identity: File exists (os error 17)");
        EXPECT_EQ(entries_of(updates()), std::vector<std::string>{std::string(kFixedHex) + ".exe.sha256"});

        // Every name taken: sixteen tries, then the collision text.
        write_file(updates() / (std::string(kFixedHex) + ".exe"), "someone's");
        // A taken payload name does lead to another try, but the fixed uuid yields the same name
        // each time until the tries run out.
        EXPECT_EQ(store_persistent_bundle("exe", "payload", "id").error_text(),
                  "Could not allocate a unique Trevalune runtime bundle");
        fs::remove_all(updates());
    }
    // Writes that the file system refuses part-way (a file size limit).
    EXPECT_EQ(
        store_under_file_size_limit(50, [] { return store_persistent_bundle("exe", "small", std::string(100, 'i')); }),
        "Could not persist Trevalune artifact identity: File too large (os error 27)");
    // Here the payload overruns the 50 bytes. In the call above its five bytes fit and the
    // 100-byte identity fails, so a finished payload has to be removed again.
    EXPECT_EQ(
        store_under_file_size_limit(50, [] { return store_persistent_bundle("exe", std::string(100, 'p'), "id"); }),
        "Could not persist Trevalune artifact: File too large (os error 27)");
    EXPECT_EQ(entries_of(updates()), std::vector<std::string>{});
    expect_no_lock();
}

TEST_F(ArtifactStoreTest, ContainmentTable) {
    // Nothing has been stored yet, so the area is missing as well; the missing file is reported
    // first.
    EXPECT_EQ(contained_persistent_path(scratch / "anything").error_text(),
              "Trevalune runtime artifact does not exist");
    write_file(scratch / "outside.exe", "x");
    EXPECT_EQ(contained_persistent_path(scratch / "outside.exe").error_text(),
              "Trevalune runtime artifact area does not exist");

    const auto stored = store_persistent_bundle("exe", "payload", "id");
    ASSERT_TRUE(stored) << stored.error_text();
    // A real file in a neighbouring area, so that the `../runs/x` row fails for its place and not
    // for being absent.
    write_file(runs() / "x", "x");
    fs::create_directories(updates() / "folder");
    fs::create_symlink(*stored, updates() / "link.exe");
    fs::create_symlink(scratch / "outside.exe", updates() / "link-out.exe");
    struct Case {
        fs::path path;
        std::string error;  // empty: accepted as the stored file
    };
    // Links and `..` are resolved before the place is judged: link.exe is accepted and comes back
    // as the stored path, while link-out.exe sits in the area but leads out of it. The area's own
    // path counts as inside and fails only for not being a regular file.
    const Case cases[] = {
        {*stored, ""},
        {updates() / "link.exe", ""},
        {updates() / "folder/../" / stored->filename(), ""},
        {scratch / "outside.exe", "Trevalune runtime artifact is outside its private managed root"},
        {updates() / "link-out.exe", "Trevalune runtime artifact is outside its private managed root"},
        {updates() / "../runs/x", "Trevalune runtime artifact is outside its private managed root"},
        {updates() / "missing.exe", "Trevalune runtime artifact does not exist"},
        {updates() / "folder", "Trevalune runtime artifact must be a regular file"},
        {updates(), "Trevalune runtime artifact must be a regular file"},
    };
    for (const Case& c : cases) {
        const auto resolved = contained_persistent_path(c.path);
        if (c.error.empty())
            EXPECT_EQ(resolved.value(), *stored) << c.path;
        else
            EXPECT_EQ(resolved.error_text(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace trevalune::runtime
