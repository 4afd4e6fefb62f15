#pragma once
// Deleting a run directory with everything in it, relative to open descriptors: no link a child
// left inside is ever followed, a read-only folder is made writable before its entries go, and the
// lease goes last, so a delete that stops part-way still leaves an owned directory behind.

#include <string>

#include "support/result.h"

namespace trevalune::runtime {

// Removes `name` in the directory open at `parent_fd` with all its contents; `last_name`, when
// present directly inside it, is removed after everything else. The error is the system's text.
Result<void> remove_tree_at(int parent_fd, const std::string& name, const std::string& last_name);

}  // namespace trevalune::runtime
