/*
 * Joins a command's name and the panic's message into its rejection text.
 */
#include "app/panic_guard.h"

namespace trevalune {

std::string command_panicked_text(std::string_view name, const PanicInfo& info) {
    return "command " + std::string(name) + " panicked: " + info.message;
}

}  // namespace trevalune
