#include "cli/sandbox_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/directories.h"
#include "platform/fd_io.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"
#include "support/helper_threads.h"
#include "support/os_error.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

// Appends `text` as it reads in a case key: "\\" as "/", ASCII letters lower-cased. A path's key is
// its folder's key, "/" and its name's, so each level keeps its own and adds only the name.
void append_case_key(std::string& key, std::string_view text) {
    for (const char c : text) {
        if (c == '\\')
            key.push_back('/');
        else if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else
            key.push_back(c);
    }
}

// A folder's relative path and its case key: an entry's are the folder's with its name added, into
// buffers kept across the folder's entries rather than a path and a key built anew for each.
struct RelativeNames {
    std::string path;  // "" for the root
    std::string key;

    // `named` becomes the entry's names, keeping its buffers.
    void set_entry(RelativeNames& named, std::string_view name) const {
        named.path.assign(path);
        named.key.assign(key);
        if (!path.empty()) {
            named.path.push_back('/');
            named.key.push_back('/');
        }
        named.path.append(name);
        append_case_key(named.key, name);
    }
};

// The files of one folder to copy, a run of them in listing order: the folder they come from and
// the one they go into, both open, and for each file its name, mode, size from the listing and its
// place in the order of the whole copy, by which the first failure is the one the copy reports.
struct FolderJob {
    struct File {
        std::uint64_t order = 0;
        std::string name;
        mode_t mode = 0;
        std::uint64_t size = 0;
    };
    std::shared_ptr<const UniqueFd> source_folder;
    std::shared_ptr<const UniqueFd> destination_folder;
    std::vector<File> files;
};

// Gives the copy's st_size, as a walk of the copy would find it.
Result<std::uint64_t> copy_one_file(const FolderJob& job, const FolderJob::File& file) {
    // A pipe, socket or device put in the file's place since it was listed is never read from:
    // reading one could block the window for good.
    auto opened =
        platform::open_file_at(job.source_folder->get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened) return Error::of(os_error_text(opened.error().error_number));
    const UniqueFd source = std::move(opened).value();
    TRY_ASSIGN(const struct stat info, platform::descriptor_status(source.get()));
    if (!S_ISREG(info.st_mode)) return Error::of(os_error_text(EINVAL));
    TRY_ASSIGN(UniqueFd destination,
               platform::open_file_at(job.destination_folder->get(), file.name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, (file.mode & 0777) | 0600));
    // The copy is a file of our own made empty just now: its size is what was written into it.
    TRY_ASSIGN(const std::uint64_t copied, platform::copy_bytes(source.get(), destination.get(), file.size));
    TRY(destination.close());
    return copied;
}

// The files of one copy are written by a few threads while the listing goes on (creating many
// small files is bound by the system's latency, not by one core). Each thread takes a folder's run
// of files at a time: threads in one folder wait on each other for its lock, and one hand-over per
// run rather than per file keeps them from waiting on the queue. The listing waits when
// kQueuedJobs wait, so the open folders stay bounded. The threads are joined before the copy
// returns: nothing of theirs outlives it.
class FileCopiers {
public:
    static constexpr std::size_t kQueuedJobs = 64;

    FileCopiers() : m_threads(file_work_threads(), [this] { run(); }) {}
    FileCopiers(const FileCopiers&) = delete;
    FileCopiers& operator=(const FileCopiers&) = delete;
    ~FileCopiers() { (void)finish(); }

    void add(FolderJob job) {
        if (job.files.empty()) return;
        if (m_threads.size() == 0) {  // no thread to be had: this one copies
            copy_job(job);
            return;
        }
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kQueuedJobs; });
        m_queue.push_back(std::move(job));
        m_ready.notify_one();
    }

    // The st_size of every file copied so far.
    std::uint64_t bytes_copied() const { return m_bytes_copied.load(std::memory_order_relaxed); }

    // True once a file failed: the listing can stop, as nothing after that file counts.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

    // Waits for every file added and gives the failure of the earliest one that failed.
    Result<void> finish() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        m_threads.join();
        const std::lock_guard lock(m_failure_mutex);
        if (m_failure) return std::move(m_failure->second);
        return {};
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_queue.empty() || m_done; });
            if (m_queue.empty()) return;
            FolderJob job = std::move(m_queue.front());
            m_queue.pop_front();
            m_room.notify_one();
            lock.unlock();
            copy_job(job);
            job = {};  // its folders close before the listing is told there is room
            lock.lock();
        }
    }

    void copy_job(const FolderJob& job) {
        for (const FolderJob::File& file : job.files) {
            // A file after one that failed would not have been reached.
            if (m_failed.load(std::memory_order_relaxed) && failed_before(file.order)) return;
            auto copied = copy_one_file(job, file);
            if (copied) {
                m_bytes_copied.fetch_add(*copied, std::memory_order_relaxed);
                continue;
            }
            const std::lock_guard lock(m_failure_mutex);
            if (!m_failure || file.order < m_failure->first) {
                m_failure.emplace(file.order, std::move(copied).error());
                m_failed.store(true, std::memory_order_relaxed);
            }
            return;
        }
    }

    bool failed_before(std::uint64_t order) {
        const std::lock_guard lock(m_failure_mutex);
        return m_failure && m_failure->first < order;
    }

    std::mutex m_mutex;  // the queue
    std::mutex m_failure_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<FolderJob> m_queue;
    bool m_done = false;
    std::optional<std::pair<std::uint64_t, Error>> m_failure;
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_bytes_copied{0};
    HelperThreads m_threads;  // last: started once everything they use is there
};

using SharedFd = std::shared_ptr<const UniqueFd>;

class SandboxCopy {
public:
    SandboxCopy(fs::path source_root) : m_source_root(std::move(source_root)) {}

    // Lists and checks in order on this thread; the copiers write the files meanwhile. A failure
    // of the listing comes after every file handed over, so theirs, if any, is the earlier one.
    Result<SandboxCopyUsage> copy_tree(UniqueFd source, UniqueFd destination) {
        auto listed = copy_folder(share(std::move(source)), share(std::move(destination)), RelativeNames{}, 0);
        TRY(m_copiers.finish());
        TRY(std::move(listed));
        return SandboxCopyUsage{m_folders_made + m_state.file_count, m_copiers.bytes_copied()};
    }

private:
    static SharedFd share(UniqueFd fd) { return std::make_shared<const UniqueFd>(std::move(fd)); }

    // A folder's files go to the copiers in runs of at most kRunFiles, and before each subfolder
    // is entered, so they are written while the listing goes deeper.
    static constexpr std::size_t kRunFiles = 128;

    Result<void> copy_folder(const SharedFd& source, const SharedFd& destination, const RelativeNames& relative,
                             int depth) {
        if (depth > kSandboxMaxDepth) return Error::of("Workspace sandbox exceeds the maximum directory depth");
        TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(source->get()));
        FolderJob run{source, destination, {}};
        // Also when an entry fails: the files listed before it are copied first, and one of them
        // failing is the earlier failure.
        auto checked = copy_entries(entries, run, relative, depth);
        m_copiers.add(std::move(run));
        return checked;
    }

    Result<void> copy_entries(const std::vector<platform::FolderEntry>& entries, FolderJob& run,
                              const RelativeNames& relative, int depth) {
        const int source_fd = run.source_folder->get();
        RelativeNames entry_relative;
        for (const platform::FolderEntry& entry : entries) {
            if (skipped_in_sandbox(entry.name)) continue;
            if (m_copiers.failed()) return {};
            relative.set_entry(entry_relative, entry.name);
            TRY_ASSIGN(Listed listed, look_at(source_fd, entry));
            if (S_ISLNK(listed.info.st_mode))
                return Error::of("Workspace sandbox rejects link entry: " +
                                 shortened_for_message((m_source_root / entry_relative.path).string()));
            if (!m_state.seen_paths.insert(entry_relative.key).second)
                return Error::of("Workspace sandbox rejects a case-colliding entry: " +
                                 shortened_for_message(entry_relative.path));
            if (S_ISDIR(listed.info.st_mode)) {
                hand_over(run);
                TRY(copy_child_folder(source_fd, std::move(listed), run.destination_folder, entry.name, entry_relative,
                                      depth));
            } else {
                TRY(add_file(listed.info, run, entry.name, entry_relative.path));
                if (run.files.size() == kRunFiles) hand_over(run);
            }
        }
        return {};
    }

    void hand_over(FolderJob& run) {
        m_copiers.add(std::exchange(run, FolderJob{run.source_folder, run.destination_folder, {}}));
    }

    // An entry's kind and, for a folder, the folder open: one open and fstat where the listing
    // says folder, rather than a stat by name first; a file is looked at by name only, and opened
    // when it is copied. `open_error` is a folder's open that failed after the stat by name
    // succeeded: it counts after the checks the stat allows.
    struct Listed {
        struct stat info {};
        UniqueFd folder;
        int open_error = 0;
    };

    static Result<Listed> look_at(int source_fd, const platform::FolderEntry& entry) {
        Listed listed;
        if (entry.type == DT_DIR) {
            auto fd = platform::open_folder_at(source_fd, entry.name.c_str());
            if (fd) {
                TRY_ASSIGN(listed.info, platform::descriptor_status(fd->get()));
                listed.folder = std::move(*fd);
                return listed;
            }
            listed.open_error = fd.error().error_number;
        }
        // A file, another kind, one the listing does not tell, or a folder that could not be
        // opened (it changed meanwhile, or its permissions refuse us): by name, as it is now.
        TRY_ASSIGN(listed.info, platform::entry_status(source_fd, entry.name.c_str()));
        if (entry.type == DT_LNK) listed.info.st_mode = S_IFLNK;
        return listed;
    }

    Result<void> copy_child_folder(int source_fd, Listed listed, const SharedFd& destination_fd,
                                   const std::string& name, const RelativeNames& relative, int depth) {
        TRY(platform::make_directory_at(destination_fd->get(), name.c_str(), (listed.info.st_mode & 0777) | 0700));
        ++m_folders_made;
        if (listed.open_error != 0) return Error::of(os_error_text(listed.open_error));
        if (!listed.folder.valid()) {
            TRY_ASSIGN(listed.folder, platform::open_folder_at(source_fd, name.c_str()));
        }
        TRY_ASSIGN(UniqueFd destination, platform::open_folder_at(destination_fd->get(), name.c_str()));
        return copy_folder(share(std::move(listed.folder)), share(std::move(destination)), relative, depth + 1);
    }

    Result<void> add_file(const struct stat& info, FolderJob& run, const std::string& name,
                          const std::string& relative) {
        // A pipe, socket or device is never opened: reading one could block the window for good.
        if (!S_ISREG(info.st_mode)) return Error::of(os_error_text(EINVAL));
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > kSandboxMaxFileBytes)
            return Error::of("Workspace sandbox rejects oversized file: " +
                             shortened_for_message((m_source_root / relative).string()));
        ++m_state.file_count;
        m_state.total_bytes =
            m_state.total_bytes + size < m_state.total_bytes ? UINT64_MAX : m_state.total_bytes + size;
        if (m_state.file_count > kSandboxMaxFiles || m_state.total_bytes > kSandboxMaxTotalBytes)
            return Error::of("Workspace sandbox exceeds the 10,000-file or 256 MiB contract");
        run.files.push_back({m_next_order++, name, info.st_mode, size});
        return {};
    }

    fs::path m_source_root;
    SandboxCopyState m_state;
    std::uint64_t m_next_order = 0;
    std::uint64_t m_folders_made = 0;
    FileCopiers m_copiers;
};

}  // namespace

bool skipped_in_sandbox(std::string_view name) {
    return name.starts_with('.') || name == "dist" || name == "build" || name == "target" || name == "coverage" ||
           name == "node_modules";
}

Result<void> copy_sandbox_tree(const fs::path& source_root, const fs::path& destination_root, SandboxCopyUsage* usage) {
    TRY_ASSIGN(UniqueFd source, platform::open_folder(source_root));
    TRY_ASSIGN(UniqueFd destination, platform::open_folder(destination_root, platform::Links::no_follow));
    SandboxCopy copy(source_root);
    TRY_ASSIGN(const SandboxCopyUsage made, copy.copy_tree(std::move(source), std::move(destination)));
    if (usage) *usage = made;
    return {};
}

}  // namespace trevalune::cli
