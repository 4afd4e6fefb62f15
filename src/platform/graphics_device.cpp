/*
 * Scans one folder by entry name alone, opening no device; the error_code overloads make a missing
 * or unreadable folder count as having no render node instead of throwing.
 */
#include "platform/graphics_device.h"

#include <system_error>

namespace trevalune::platform {

bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace trevalune::platform
