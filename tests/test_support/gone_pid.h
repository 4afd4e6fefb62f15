#pragma once
// A pid that names no process: that of a child which has ended and been reaped.

#include <sys/wait.h>
#include <unistd.h>

namespace trevalune::testing {

inline pid_t gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace trevalune::testing
