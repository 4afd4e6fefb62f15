#pragma once
// The realtime clock in the form file times take (struct timespec), so the two compare directly.

#include <ctime>

namespace trevalune::platform {

// clock_gettime(CLOCK_REALTIME).
struct timespec realtime_now();

}  // namespace trevalune::platform
