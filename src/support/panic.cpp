/*
 * Raises panics and turns a caught exception into text for its catcher. panic() throws a
 * PanicError holding the message and place; describe_exception rethrows the caught error to learn
 * its type, then formats it through panic_description.
 */
#include "support/panic.h"

#include <utility>

namespace trevalune {

void panic(const std::string& message, std::source_location where) { throw PanicError(message, where); }

std::string panic_description(const std::string& message, const std::source_location& where) {
    std::string text = "panicked at ";
    text += where.file_name();
    text += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
    if (!message.empty()) text += ":\n" + message;
    return text;
}

PanicInfo describe_exception(std::exception_ptr error, std::source_location caught_at) {
    try {
        // `error` must not be null. The PanicError handler precedes that of std::exception, its
        // base, which would otherwise take it and lose its location.
        std::rethrow_exception(std::move(error));
    } catch (const PanicError& panic_error) {
        return {panic_description(panic_error.what(), panic_error.where()), panic_error.what(), true};
    } catch (const std::exception& other) {
        return {panic_description(other.what(), caught_at), other.what(), true};
    } catch (...) {
        return {panic_description("", caught_at), "", false};
    }
}

}  // namespace trevalune
