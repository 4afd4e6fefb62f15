#include "platform/process_memory.h"

#include <malloc.h>

namespace trevalune::platform {

void return_free_memory() {
    // 0: keep no slack at the top of the main heap; every arena's free pages go back too.
    malloc_trim(0);
}

}  // namespace trevalune::platform
