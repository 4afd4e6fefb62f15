#pragma once
// The hand-over to a downloaded installer: the stored file is checked once more against its
// identity file (SHA-256 and signature) through one open descriptor, and that same descriptor is
// what runs, so the bytes verified are the bytes started.

#include <functional>
#include <string>

#include "support/result.h"

namespace trevalune::updater {

// Checks the stored artefact at `path` and starts it with "/P" and "/R": no shell, in a session of
// its own, standard streams on /dev/null, no other descriptor of this program, signals reset. The
// child is let go; 300 ms later `end_program` runs, which ends the program (it should not return).
// Returns only when something failed, with that failure's text.
Result<void> launch_installer_and_exit(const std::string& path, const std::function<void()>& end_program);

}  // namespace trevalune::updater
