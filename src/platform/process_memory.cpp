#include "platform/process_memory.h"

#include <malloc.h>

namespace trevalune::platform {

void return_large_blocks_when_freed() {
    // A mark set by hand is kept: glibc no longer moves it, nor the trim mark that follows it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace trevalune::platform
