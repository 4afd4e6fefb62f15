/*
 * Checks how files and folders are opened, created, removed and examined, by path or relative to
 * an open folder. Each test builds its own Layout on disk and works on that. The failure table
 * brings calls with different result types down to Result<void>, so that one loop can compare
 * error numbers and texts. The other tests look at the descriptors themselves: their close-on-exec
 * flag and the mode of a new file.
 */
#include "platform/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_names.h"
#include "platform/file_status.h"
#include "support/os_error.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// A folder "folder", a file "file", and links to each, below a fresh scratch folder.
struct Layout {
    ScratchDir scratch;
    // The member is constructed before this body runs, so the scratch folder already exists here.
    // Each link is made after its target.
    Layout() {
        fs::create_directory(scratch / "folder");
        testing::write_file(scratch / "file", "bytes");
        fs::create_directory_symlink(scratch / "folder", scratch / "folder-link");
        fs::create_symlink(scratch / "file", scratch / "file-link");
    }
};

// Callers tell these failures apart by the error's number, so each must carry the system's.
TEST(FileOpen, FailuresKeepTheErrnoCallersDecideOn) {
    const Layout layout;
    const fs::path& root = layout.scratch.path();
    struct Case {
        const char* what;
        // Held as a function so that the call runs in the loop below, not while the table is being
        // built.
        std::function<Result<void>()> call;
        int error_number;
    };
    // Keeps only success or the error. A descriptor that was opened is given up with the
    // parameter, as no case needs it afterwards.
    const auto opened = [](Result<UniqueFd> result) -> Result<void> {
        if (!result) return std::move(result).error();
        return {};
    };
    // The parent is a named local because its descriptor must stay open while the name is looked
    // up relative to it.
    const auto folder_at = [&](const char* name) {
        const auto parent = open_folder(root);
        return opened(open_folder_at(parent->get(), name));
    };
    const auto created_at = [&](const char* name) {
        const auto parent = open_folder(root);
        return opened(create_exclusive_at(parent->get(), name));
    };
    // On Linux, opening a link as a folder without following it gives ENOTDIR, the same number as
    // for a plain file, so those cases share it.
    const Case cases[] = {
        {"a missing file", [&] { return opened(open_file(root / "missing", O_RDONLY)); }, ENOENT},
        {"a link to a folder, not followed",
         [&] { return opened(open_folder(root / "folder-link", Links::no_follow)); }, ENOTDIR},
        {"a file opened as a folder", [&] { return opened(open_folder(root / "file")); }, ENOTDIR},
        {"a link below a folder", [&] { return folder_at("folder-link"); }, ENOTDIR},
        {"a file below a folder", [&] { return folder_at("file"); }, ENOTDIR},
        {"a missing folder below a folder", [&] { return folder_at("missing"); }, ENOENT},
        {"a new file over a taken name", [&] { return created_at("file"); }, EEXIST},
        {"a new file over a link", [&] { return created_at("file-link"); }, EEXIST},
        {"a new file over a dangling link",
         [&] {
             // The target does not exist, so a create that followed the link would succeed and
             // make "nowhere". Exclusive creation must fail on the link itself.
             fs::create_symlink(root / "nowhere", root / "dangling");
             return created_at("dangling");
         },
         EEXIST},
        {"removing a folder as a file",
         [&] {
             const auto parent = open_folder(root);
             // Linux answers EISDIR when a folder is unlinked as a file; other systems may give
             // EPERM.
             return remove_file_at(parent->get(), "folder");
         },
         EISDIR},
        {"the status of a missing path",
         [&] {
             auto status = path_status(root / "missing");
             if (!status) return Result<void>(std::move(status).error());
             return Result<void>();
         },
         ENOENT},
        {"the status of a text with a NUL",
         [&] {
             // The length 6 covers the NUL and "/file"; without it the text would end at the NUL.
             // Cut there, the path would name the existing root and succeed, so ENOENT shows that
             // it was not shortened.
             auto status = path_status(std::string(root.native()) + std::string("\0/file", 6));
             if (!status) return Result<void>(std::move(status).error());
             return Result<void>();
         },
         ENOENT},
    };
    for (const Case& c : cases) {
        const Result<void> result = c.call();
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().error_number, c.error_number) << c.what << ": " << result.error_text();
        // The text must be the system's for that number, with nothing put before it.
        EXPECT_EQ(result.error_text(), os_error_text(c.error_number)) << c.what;
    }
}

TEST(FileOpen, OpenedDescriptorsAreClosedOnExec) {
    const Layout layout;
    const auto file = open_file(layout.scratch / "file", O_RDONLY);
    ASSERT_TRUE(file.ok()) << file.error_text();
    EXPECT_NE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);
    // Without Links::no_follow the link is followed, unlike in the failure table.
    const auto folder = open_folder(layout.scratch / "folder-link");
    ASSERT_TRUE(folder.ok()) << folder.error_text();
    EXPECT_NE(::fcntl(folder->get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(FileOpen, ANewFileIsPrivate) {
    const Layout layout;
    const auto parent = open_folder(layout.scratch.path());
    ASSERT_TRUE(parent.ok());
    const auto created = create_exclusive_at(parent->get(), "new");
    ASSERT_TRUE(created.ok()) << created.error_text();
    // Asked of the descriptor, not the name, so the answer is about the file just created.
    const auto status = descriptor_status(created->get());
    ASSERT_TRUE(status.ok());
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status->st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace trevalune::platform
