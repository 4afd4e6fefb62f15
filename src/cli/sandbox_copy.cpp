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

std::string case_key(const std::string& relative) {
    std::string key = relative;
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// One regular file to copy: its source open already, the folder it goes into, and its place in
// the listing order, by which the first failure is the one the copy reports.
struct FileJob {
    std::uint64_t order = 0;
    UniqueFd source;
    std::shared_ptr<const UniqueFd> destination_folder;
    std::string name;
    mode_t mode = 0;
    std::uint64_t size = 0;
};

Result<void> copy_file_contents(const FileJob& job) {
    TRY_ASSIGN(UniqueFd destination,
               platform::open_file_at(job.destination_folder->get(), job.name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, (job.mode & 0777) | 0600));
    TRY(platform::copy_bytes(job.source.get(), destination.get(), job.size));
    return destination.close();
}

// The files of one copy are written by a few threads while the listing goes on (creating many
// small files is bound by the system's latency, not by one core). The listing waits when
// kQueuedFiles wait, so the open descriptors stay bounded. The threads are joined before the copy
// returns: nothing of theirs outlives it.
class FileCopiers {
public:
    static constexpr std::size_t kQueuedFiles = 256;

    FileCopiers() : m_threads(file_work_threads(), [this] { run(); }) {}
    FileCopiers(const FileCopiers&) = delete;
    FileCopiers& operator=(const FileCopiers&) = delete;
    ~FileCopiers() { (void)finish(); }

    void add(FileJob job) {
        if (m_threads.size() == 0) {  // no thread to be had: this one copies
            copy_one(std::move(job));
            return;
        }
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kQueuedFiles; });
        m_queue.push_back(std::move(job));
        m_ready.notify_one();
    }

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
            FileJob job = std::move(m_queue.front());
            m_queue.pop_front();
            m_room.notify_one();
            // A file after one that failed would not have been reached.
            if (m_failed.load(std::memory_order_relaxed) && failed_before(job.order)) continue;
            lock.unlock();
            copy_one(std::move(job));
            lock.lock();
        }
    }

    void copy_one(FileJob job) {
        auto copied = copy_file_contents(job);
        job.source.reset();
        if (copied) return;
        const std::lock_guard lock(m_failure_mutex);
        if (!m_failure || job.order < m_failure->first) {
            m_failure.emplace(job.order, std::move(copied).error());
            m_failed.store(true, std::memory_order_relaxed);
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
    std::deque<FileJob> m_queue;
    bool m_done = false;
    std::optional<std::pair<std::uint64_t, Error>> m_failure;
    std::atomic<bool> m_failed{false};
    HelperThreads m_threads;  // last: started once everything they use is there
};

class SandboxCopy {
public:
    SandboxCopy(fs::path source_root) : m_source_root(std::move(source_root)) {}

    // Lists and checks in order on this thread; the copiers write the files meanwhile. A failure
    // of the listing comes after every file handed over, so theirs, if any, is the earlier one.
    Result<void> copy_tree(int source_fd, const std::shared_ptr<const UniqueFd>& destination) {
        auto listed = copy_folder(source_fd, destination, {}, 0);
        TRY(m_copiers.finish());
        return listed;
    }

private:
    Result<void> copy_folder(int source_fd, const std::shared_ptr<const UniqueFd>& destination,
                             const fs::path& relative, int depth) {
        if (depth > kSandboxMaxDepth) return Error::of("Workspace sandbox exceeds the maximum directory depth");
        TRY_ASSIGN(const std::vector<platform::FolderEntry> entries, platform::list_folder_entries(source_fd));
        for (const platform::FolderEntry& entry : entries) {
            if (skipped_in_sandbox(entry.name)) continue;
            if (m_copiers.failed()) return {};
            const fs::path entry_relative = relative.empty() ? fs::path(entry.name) : relative / entry.name;
            TRY_ASSIGN(Opened opened, open_entry(source_fd, entry));
            if (S_ISLNK(opened.info.st_mode))
                return Error::of("Workspace sandbox rejects link entry: " +
                                 shortened_for_message((m_source_root / entry_relative).string()));
            if (!m_state.seen_paths.insert(case_key(entry_relative.string())).second)
                return Error::of("Workspace sandbox rejects a case-colliding entry: " +
                                 shortened_for_message(entry_relative.string()));
            if (S_ISDIR(opened.info.st_mode))
                TRY(copy_child_folder(source_fd, std::move(opened), destination, entry.name, entry_relative, depth));
            else
                TRY(add_file(std::move(opened), destination, entry.name, entry_relative));
        }
        return {};
    }

    // An entry's kind and, for a folder or a regular file, the entry open: one open and fstat where
    // the listing's type allows, rather than a stat by name first. `open_error` is an open that
    // failed after the stat by name succeeded: it counts after the checks the stat allows.
    struct Opened {
        struct stat info {};
        UniqueFd fd;
        int open_error = 0;
    };

    static Result<Opened> open_entry(int source_fd, const platform::FolderEntry& entry) {
        Opened opened;
        if (entry.type == DT_DIR || entry.type == DT_REG) {
            auto fd = entry.type == DT_DIR
                          ? platform::open_folder_at(source_fd, entry.name.c_str())
                          : platform::open_file_at(source_fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (fd) {
                TRY_ASSIGN(opened.info, platform::descriptor_status(fd->get()));
                opened.fd = std::move(*fd);
                return opened;
            }
            opened.open_error = fd.error().error_number;
        }
        // Another kind, one the listing does not tell, or one that could not be opened (the entry
        // changed meanwhile, or its permissions refuse us): by name, as it is now.
        TRY_ASSIGN(opened.info, platform::entry_status(source_fd, entry.name.c_str()));
        if (entry.type == DT_LNK) opened.info.st_mode = S_IFLNK;
        return opened;
    }

    Result<void> copy_child_folder(int source_fd, Opened opened, const std::shared_ptr<const UniqueFd>& destination_fd,
                                   const std::string& name, const fs::path& relative, int depth) {
        TRY(platform::make_directory_at(destination_fd->get(), name.c_str(), (opened.info.st_mode & 0777) | 0700));
        if (opened.open_error != 0) return Error::of(os_error_text(opened.open_error));
        if (!opened.fd.valid()) {
            TRY_ASSIGN(opened.fd, platform::open_folder_at(source_fd, name.c_str()));
        }
        TRY_ASSIGN(UniqueFd destination_folder, platform::open_folder_at(destination_fd->get(), name.c_str()));
        auto destination = std::make_shared<const UniqueFd>(std::move(destination_folder));
        return copy_folder(opened.fd.get(), destination, relative, depth + 1);
    }

    Result<void> add_file(Opened opened, const std::shared_ptr<const UniqueFd>& destination, const std::string& name,
                          const fs::path& relative) {
        // A pipe, socket or device is never opened: reading one could block the window for good.
        if (!S_ISREG(opened.info.st_mode)) return Error::of(os_error_text(EINVAL));
        const auto size = static_cast<std::uint64_t>(opened.info.st_size);
        if (size > kSandboxMaxFileBytes)
            return Error::of("Workspace sandbox rejects oversized file: " +
                             shortened_for_message((m_source_root / relative).string()));
        ++m_state.file_count;
        m_state.total_bytes =
            m_state.total_bytes + size < m_state.total_bytes ? UINT64_MAX : m_state.total_bytes + size;
        if (m_state.file_count > kSandboxMaxFiles || m_state.total_bytes > kSandboxMaxTotalBytes)
            return Error::of("Workspace sandbox exceeds the 10,000-file or 256 MiB contract");
        if (opened.open_error != 0) return Error::of(os_error_text(opened.open_error));
        m_copiers.add(FileJob{m_next_order++, std::move(opened.fd), destination, name, opened.info.st_mode, size});
        return {};
    }

    fs::path m_source_root;
    SandboxCopyState m_state;
    std::uint64_t m_next_order = 0;
    FileCopiers m_copiers;
};

}  // namespace

bool skipped_in_sandbox(std::string_view name) {
    return name.starts_with('.') || name == "dist" || name == "build" || name == "target" || name == "coverage" ||
           name == "node_modules";
}

Result<void> copy_sandbox_tree(const fs::path& source_root, const fs::path& destination_root) {
    TRY_ASSIGN(const UniqueFd source, platform::open_folder(source_root));
    TRY_ASSIGN(UniqueFd destination_folder, platform::open_folder(destination_root, platform::Links::no_follow));
    auto destination = std::make_shared<const UniqueFd>(std::move(destination_folder));
    SandboxCopy copy(source_root);
    return copy.copy_tree(source.get(), destination);
}

}  // namespace trevalune::cli
