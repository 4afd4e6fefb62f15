#pragma once
// The shell of one terminal session, started on the slave end of a pseudo terminal.
//
// Ownership: shared by the session, which kills it, and by the session's reader thread, which
// reaps it once the output has ended. The last owner kills and reaps a shell that nobody reaped
// (a spawn that failed half-way).

#include <memory>

#include "platform/child_process.h"
#include "pty/pseudo_terminal.h"
#include "pty/shell_command.h"
#include "support/result.h"

namespace trevalune::pty {

using ShellProcess = platform::ChildProcess;

// Starts `command` as the leader of a new session and process group, with the slave as its
// controlling terminal and standard streams and no other descriptor. An exec failure comes back
// as the system's error text.
Result<std::shared_ptr<ShellProcess>> spawn_shell(const ShellCommand& command, const PseudoTerminal& terminal);

}  // namespace trevalune::pty
