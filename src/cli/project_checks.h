#pragma once
// A project's check script (lint, type check, check or build) run with npm, either in the project
// itself or in a sandbox copy inside a leased run directory that is deleted afterwards.

#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace trevalune::cli {

inline constexpr std::uint64_t kCheckTimeoutSecs = 600;
inline constexpr std::uint64_t kSandboxGrowthBytes = 1'073'741'824;

struct CheckResult {
    bool success = false;
    std::string output;
};

// {"output": ..., "success": ...}, keys in byte order.
Json to_json(const CheckResult& result);

// Where the script runs: in the project itself, or in a sandbox copy of it.
enum class StabilizeIn { project, sandbox };

// For a sandbox the canonical root is copied into "workspace" inside a "stabilize" run directory
// and the script runs there, under a 1 GiB growth guard; the run directory goes on every path.
Result<CheckResult> run_stabilize_in_dir(std::string_view root, StabilizeIn where);

}  // namespace trevalune::cli
