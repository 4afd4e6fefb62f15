#pragma once
// The system's error text: "{strerror} (os error {code})", built in one place.

#include <cerrno>
#include <string>

#include "support/result.h"

namespace trevalune {

std::string os_error_text(int error_number);

// The error `error_number` of a system call: its text, and the number kept beside it.
inline Error os_error(int error_number) { return Error{os_error_text(error_number), error_number}; }

// The error of the call that just failed; reads errno itself.
inline Error last_os_error() { return os_error(errno); }

// "{sentence}{system error text}", for fixed sentences that end with the system's text.
inline Error os_error_with(const std::string& prefix, int error_number) {
    return Error{prefix + os_error_text(error_number), error_number};
}

}  // namespace trevalune
