/*
 * Feeds a file to SHA-256 block by block, so memory use does not grow with its size; the path form
 * opens the file and leaves the rest to the descriptor form.
 */
#include "platform/file_digest.h"

#include <fcntl.h>

#include <array>

#include "platform/fd_io.h"
#include "platform/file_open.h"
#include "support/sha256.h"

namespace trevalune::platform {

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    TRY_ASSIGN(const UniqueFd file, open_file(path, O_RDONLY));
    return sha256_fd_hex(file.get());
}

// Leaves `fd` at the end of the file; with nothing left to read, the result is the digest of zero
// bytes, not an error.
Result<std::string> sha256_fd_hex(int fd) {
    Sha256 digest;
    std::array<char, 65536> block{};
    for (;;) {
        TRY_ASSIGN(const std::size_t got, read_some(fd, block));
        if (got == 0) break;
        digest.add(std::string_view(block.data(), got));
    }
    return digest.hex();
}

}  // namespace trevalune::platform
