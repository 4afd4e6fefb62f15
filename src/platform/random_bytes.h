#pragma once
// Random bytes from the kernel's source, for names nobody may guess.

#include <cstddef>
#include <span>

namespace trevalune::platform {

// Fills `out` from getrandom(2); waits for the pool on a machine that has just started.
void fill_random(std::span<std::byte> out);

}  // namespace trevalune::platform
