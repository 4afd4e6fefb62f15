#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/panic.h"

namespace trevalune::platform {

void fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        const ssize_t got = ::getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Only a kernel without getrandom(2) says this; no name may be made from less.
            panic("the kernel's random source failed: " + std::string(std::strerror(errno)));
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
}

}  // namespace trevalune::platform
