#pragma once
// How this process gives the memory its allocator holds free back to the system.

namespace trevalune::platform {

// Everything glibc's heaps hold free goes back to the system. While a terminal flood runs, glibc
// raises its mapping mark to the largest block freed (up to 32 MiB) and keeps the flood's large
// batches in its heaps, reusing them without a page fault; once the flood is over, that memory
// would stay for good unless returned.
void return_free_memory();

}  // namespace trevalune::platform
