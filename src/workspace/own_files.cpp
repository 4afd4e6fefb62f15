/*
 * Recognises reserved file names by exact, case-sensitive text, without looking at the disk.
 */
#include "workspace/own_files.h"

#include "platform/profile_claim.h"

namespace trevalune {

bool is_own_data_file_name(std::string_view name) {
    if (name == platform::kInstanceLockName || name == platform::kInstanceSocketName) return true;
    // Equality is tested first, so a longer name has a byte at own.size(): "settings.json.bak"
    // matches, "settings.jsonx" does not.
    for (const std::string_view own : {"settings.json", "workspaces.json"})
        if (name == own || (name.starts_with(own) && name[own.size()] == '.')) return true;
    // Temporary files: ".settings.{pid}.tmp" and ".workspaces.json.{pid}.tmp".
    return name == "settings" || name.starts_with(".settings.") || name.starts_with(".workspaces.json.");
}

}  // namespace trevalune
