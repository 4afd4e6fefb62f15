/*
 * Opens the path first and checks the type on the open descriptor, so the check, the returned
 * status and the bytes all concern one file even if the path is replaced meanwhile.
 */
#include "platform/outside_file.h"

#include <fcntl.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace trevalune::platform {

std::optional<OutsideFile> read_outside_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    OutsideFile read{};
    if (::fstat(file.get(), &read.status) != 0 || !S_ISREG(read.status.st_mode)) return std::nullopt;
    auto bytes = read_all(file.get());
    if (!bytes) return std::nullopt;
    read.bytes = std::move(bytes).value();
    return read;
}

}  // namespace trevalune::platform
