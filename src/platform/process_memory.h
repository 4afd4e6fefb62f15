#pragma once
// How this process's allocator gives memory back to the system.

namespace trevalune::platform {

// Blocks of 256 KiB and more are mapped each on its own and go back to the system when freed.
// By default glibc raises that mark to the size of the largest block freed so far (up to 32 MiB),
// and then keeps what a terminal flood's large batches took in its heaps for good. Called once, at
// the start.
void return_large_blocks_when_freed();

}  // namespace trevalune::platform
