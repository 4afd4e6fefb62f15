/*
 * Checks a downloaded installer against the identity stored beside it, starts it as a separate
 * process and then ends this program. The identity supplies the expected digest and signature, and
 * both checks read through the descriptor that is later handed to the child. A failure up to and
 * including the spawn returns an error without calling end_program, so the program ends only once
 * the child was started.
 */
#include "updater/installer_launch.h"

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/child_process.h"
#include "platform/fd_io.h"
#include "platform/file_digest.h"
#include "platform/file_mode.h"
#include "platform/file_open.h"
#include "platform/unique_fd.h"
#include "runtime/artifact_store.h"
#include "support/unicode.h"
#include "updater/release_identity.h"
#include "updater/release_signature.h"

namespace trevalune::updater {

Result<void> launch_installer_and_exit(const std::string& path, const std::function<void()>& end_program) {
    TRY_ASSIGN(const std::filesystem::path installer, runtime::contained_persistent_path(path));
    // The identity sits in the installer's own folder under a name derived from its file name, and
    // goes through the same path check.
    const std::filesystem::path identity_path =
        installer.parent_path() / runtime::artifact_identity_name(installer.filename().string());
    TRY_ASSIGN(const std::filesystem::path identity_file, runtime::contained_persistent_path(identity_path));

    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const auto identity_fd = platform::open_file(identity_file, O_RDONLY | O_NOFOLLOW);
    if (!identity_fd) return Error::of("Downloaded installer identity is missing");
    auto identity_text = platform::read_all(identity_fd->get());
    if (!identity_text || !is_valid_utf8(*identity_text)) return Error::of("Downloaded installer identity is missing");
    const auto identity = read_identity(*identity_text);
    if (!identity) return Error::of("Downloaded installer identity is malformed");

    // One descriptor from here on: hashed, read for the signature, made executable and run.
    auto opened = platform::open_file(installer, O_RDONLY | O_NOFOLLOW);
    if (!opened) return Error::of("Downloaded installer cannot be opened: " + opened.error_text());
    const platform::UniqueFd fd = std::move(opened).value();
    auto digest = platform::sha256_fd_hex(fd.get());
    if (!digest) return Error::of("Downloaded installer cannot be verified: " + digest.error_text());
    // The comparison is byte by byte, so a digest recorded in upper-case hex is lowered first.
    if (*digest != to_lower_ascii(identity->digest))
        return Error::of("Downloaded installer changed after verification");
    // Hashing reads through this same descriptor and can leave its offset past the start, while
    // the signature check needs the content from byte 0.
    if (auto rewound = platform::seek_to(fd.get(), 0); !rewound)
        return Error::of("Downloaded installer cannot be read for signature verification: " + rewound.error_text());
    auto content = platform::read_all(fd.get());
    if (!content)
        return Error::of("Downloaded installer cannot be read for signature verification: " + content.error_text());
    TRY(verify_artifact_signature(*content, identity->signature));
    // clear alone keeps the capacity; shrink_to_fit asks for the installer-sized buffer to be
    // released before the spawn.
    content->clear();
    content->shrink_to_fit();

    // The store writes 0600; the installer must be executable by its owner.
    if (auto made_executable = platform::change_mode(fd.get(), 0700); !made_executable)
        return Error::of("Failed to launch installer: " + made_executable.error_text());
    TRY_ASSIGN(platform::DetachedStreams streams, platform::DetachedStreams::open());
    platform::ChildCommand command;
    command.program = installer.string();
    command.argv = {installer.string(), "/P", "/R"};
    command.environment = platform::process_environment();
    command.program_fd = fd.get();
    auto child = platform::ChildProcess::spawn(command, streams);
    if (!child) return Error::of("Failed to launch installer: " + child.error_text());
    (*child)->let_go();
    // The child gets 300 ms alongside this program before end_program runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    end_program();
    return {};
}

}  // namespace trevalune::updater
