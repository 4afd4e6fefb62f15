/*
 * Logs a terminating exception ahead of the previously installed terminate handler, which
 * g_previous_handler keeps from installation on.
 */
#include "app/panic.h"

#include "app/diag_log.h"

namespace trevalune {
namespace {

std::terminate_handler g_previous_handler = nullptr;

void panic_hook() {
    if (std::exception_ptr error = std::current_exception())
        log_panic(describe_exception(error));
    else
        diag_log("PANIC: panicked at std::terminate");
    if (g_previous_handler) g_previous_handler();
    // Reached without an earlier handler or if it returns; a terminate handler must not return.
    std::abort();
}

}  // namespace

void log_panic(const PanicInfo& info) { diag_log("PANIC: " + info.description); }

void install_panic_hook() { g_previous_handler = std::set_terminate(panic_hook); }

}  // namespace trevalune
