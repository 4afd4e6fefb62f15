#pragma once
// Errors are values that own their text: every fallible operation returns Result<T>.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trevalune {

// One human-readable error text; it reaches the page unchanged. An error a system call reported
// also keeps its errno, for callers that decide on it.
struct Error {
    std::string text;
    int error_number = 0;  // errno of the failing system call; 0 when the error is not the system's

    static Error of(std::string message) { return Error{std::move(message), 0}; }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(m_state); }
    Error&& error() && { return std::get<1>(std::move(m_state)); }
    const std::string& error_text() const { return error().text; }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return m_error; }
    Error&& error() && { return std::move(m_error); }
    const std::string& error_text() const { return m_error.text; }

private:
    Error m_error;
    bool m_failed = false;
};

}  // namespace trevalune

#define TREVALUNE_CONCAT_INNER(a, b) a##b
#define TREVALUNE_CONCAT(a, b) TREVALUNE_CONCAT_INNER(a, b)

// TRY(expr): return the error of a Result<void>-like expression from the enclosing function.
#define TRY(expr)                                                              \
    do {                                                                       \
        auto&& TREVALUNE_CONCAT(try_result_, __LINE__) = (expr);               \
        if (!TREVALUNE_CONCAT(try_result_, __LINE__))                          \
            return std::move(TREVALUNE_CONCAT(try_result_, __LINE__)).error(); \
    } while (0)

// TRY_ASSIGN(auto x, expr): bind the value of a Result or return its error.
// NOLINTBEGIN(bugprone-macro-parentheses): `declaration` declares, and parentheses would break it.
#define TRY_ASSIGN(declaration, expr)                                                                                \
    auto TREVALUNE_CONCAT(try_result_, __LINE__) = (expr);                                                           \
    if (!TREVALUNE_CONCAT(try_result_, __LINE__)) return std::move(TREVALUNE_CONCAT(try_result_, __LINE__)).error(); \
    declaration = std::move(TREVALUNE_CONCAT(try_result_, __LINE__)).value()
// NOLINTEND(bugprone-macro-parentheses)
