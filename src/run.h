#pragma once

namespace trevalune {

// Builds and runs the application; never returns: the event loop ends the process.
[[noreturn]] void run();

}  // namespace trevalune
