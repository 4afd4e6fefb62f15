#pragma once
// Panics reach the diagnostic log as "PANIC: panicked at {file}:{line}:{column}:\n{message}" before
// anything else sees them. What a panic is lives in support/panic.h.

#include "support/panic.h"

namespace trevalune {

// Logs "PANIC: {description}" for an exception that a unit of work let escape.
void log_panic(const PanicInfo& info);

// Installs the process-wide hook: std::terminate on any thread logs the panic, then runs the
// handler that was installed before.
void install_panic_hook();

}  // namespace trevalune
