#pragma once
// The private per-user runtime root, resolved, created and validated afresh on every call.

#include <filesystem>

#include "support/result.h"

namespace trevalune::runtime {

// Candidates in order: $CORVENTIS_TREVALUNE_RUNTIME_ROOT (when not empty), the local data base
// Corventis/Trevalune/runtime, then $HOME/.corventis/trevalune-runtime. Returns the canonical path.
Result<std::filesystem::path> runtime_root();

// <root>/logs/trevalune.log; creates the logs directory, not the file.
Result<std::filesystem::path> diagnostic_log_path();

}  // namespace trevalune::runtime
