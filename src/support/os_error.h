#pragma once
// The system's error text: "{strerror} (os error {code})", built in one place.

#include <cerrno>
#include <string>

#include "support/result.h"

namespace trevalune {

std::string os_error_text(int error_number);

// The error of the call that just failed; reads errno itself.
inline Error last_os_error() { return Error::of(os_error_text(errno)); }

// "{sentence}{system error text}", for fixed sentences that end with the system's text.
inline Error os_error_with(const std::string& prefix, int error_number) {
    return Error::of(prefix + os_error_text(error_number));
}

}  // namespace trevalune
