#pragma once
// Invariant violations end the current unit of work as a "panic": an exception that carries where
// it was raised, described as "panicked at {file}:{line}:{column}:\n{message}". Whoever catches it
// at the edge of a unit of work logs it (see app/panic.h).

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace trevalune {

// Thrown by panic(); carries where it was raised.
class PanicError : public std::runtime_error {
public:
    PanicError(const std::string& message, std::source_location where) : std::runtime_error(message), m_where(where) {}
    const std::source_location& where() const { return m_where; }

private:
    std::source_location m_where;
};

[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

// "panicked at {file}:{line}:{column}" plus ":\n{message}" when there is a message.
std::string panic_description(const std::string& message, const std::source_location& where);

// Describes the exception in flight (or `error`): its own location for a PanicError, else
// `caught_at`, the place that caught it. Also gives the bare message.
struct PanicInfo {
    std::string description;
    std::string message;
    bool has_message = false;
};
PanicInfo describe_exception(std::exception_ptr error,
                             std::source_location caught_at = std::source_location::current());

}  // namespace trevalune
