#pragma once
// The targets the opener hands to the system: a mail link, a telephone link or a plain or secure
// web address, each with at least one word character after the scheme and one more character
// after that (the pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ with a Unicode \w).

#include <string_view>

#include "support/result.h"

namespace trevalune::shell {

bool opener_accepts(std::string_view target);

// The opener's rule for one target, with the "open" setting: an error text says why it is refused.
Result<void> check_open_target(bool open_enabled, std::string_view target);

}  // namespace trevalune::shell
