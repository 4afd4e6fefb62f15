/*
 * Forwards each call directly to the system and keeps no state.
 */
#include "platform/own_process.h"

#include <unistd.h>

namespace trevalune::platform {

pid_t own_process_id() { return ::getpid(); }

uid_t effective_user_id() { return ::geteuid(); }

void end_process_now(int status) { ::_exit(status); }

}  // namespace trevalune::platform
