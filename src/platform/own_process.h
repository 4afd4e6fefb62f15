#pragma once
// This process: who it is, and ending it at once.

#include <sys/types.h>

namespace trevalune::platform {

// getpid(2).
pid_t own_process_id();

// geteuid(2): the user whose files this process may treat as its own.
uid_t effective_user_id();

// _exit(2): ends the process now with `status`, without running exit handlers or destructors.
[[noreturn]] void end_process_now(int status);

}  // namespace trevalune::platform
