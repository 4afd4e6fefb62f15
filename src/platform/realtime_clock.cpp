/*
 * Returns wall-clock seconds and nanoseconds, which can jump when the clock is set.
 */
#include "platform/realtime_clock.h"

namespace trevalune::platform {

struct timespec realtime_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace trevalune::platform
