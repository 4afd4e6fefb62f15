#pragma once

#include <string>

namespace trevalune {

// A random (version 4) UUID in its lower-case text form.
std::string new_uuid_v4();

}  // namespace trevalune
