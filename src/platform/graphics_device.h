#pragma once
// Whether the machine has a graphics card a program can render with.

#include <filesystem>

namespace trevalune::platform {

// True when `dri_folder` (the kernel's DRM device folder) holds a render node ("renderD128", …).
// Without one, OpenGL can only be emulated on the processor.
bool has_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace trevalune::platform
