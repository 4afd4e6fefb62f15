#pragma once
// The one place where an exception that a unit of work lets escape is caught: a command of the
// dispatcher, a plugin's call, a work of the worker pool. It is logged as a panic first and ends
// that unit only; the program goes on serving everything else.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "app/panic.h"

namespace trevalune {

// Runs `work`; nullopt when it returned, else the description of what it threw (already logged).
template <typename Work>
std::optional<PanicInfo> catch_panic(Work&& work, std::source_location caught_at = std::source_location::current()) {
    try {
        std::forward<Work>(work)();
        return std::nullopt;
    } catch (...) {
        PanicInfo info = describe_exception(std::current_exception(), caught_at);
        log_panic(info);
        return info;
    }
}

// The rejection of a call whose work panicked: "command {name} panicked: {message}".
std::string command_panicked_text(std::string_view name, const PanicInfo& info);

}  // namespace trevalune
