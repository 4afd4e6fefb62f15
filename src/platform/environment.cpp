/*
 * Reads and changes this process's environment and edits the copies meant for child programs.
 * Names set through set_own_variable are recorded in a list under a mutex, and process_environment
 * filters its snapshot by that list. Direct lookups of a single variable do not filter, so they
 * still see those names.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace trevalune::platform {

namespace {

std::mutex own_names_mutex;
std::vector<std::string> own_names;  // set by this program, not by whoever started it

}  // namespace

Environment process_environment() {
    std::lock_guard lock(own_names_mutex);
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Split at the first "=", so A=b=c gives the name A and the value b=c. Entries with no
        // name or no "=" are left out.
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view name = text.substr(0, equals);
        if (std::find(own_names.begin(), own_names.end(), name) != own_names.end()) continue;
        environment.emplace_back(std::string(name), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string program_search_path() { return environment_variable("PATH").value_or(""); }

void set_own_variable(const char* name, const char* value) {
    // A variable set to an empty string counts as set, and so is neither replaced nor recorded.
    if (environment_variable(name)) return;  // the user's own setting stands, and is handed on
    ::setenv(name, value, 0);
    std::lock_guard lock(own_names_mutex);
    own_names.emplace_back(name);
}

void set_variable(Environment& environment, std::string_view name, std::string value) {
    // With duplicate names only the first is changed, the same one find_variable returns.
    const auto found = std::find_if(environment.begin(), environment.end(),
                                    [&](const auto& variable) { return variable.first == name; });
    if (found != environment.end()) {
        found->second = std::move(value);
    } else {
        environment.emplace_back(std::string(name), std::move(value));
    }
}

const std::string* find_variable(const Environment& environment, std::string_view name) {
    for (const auto& [variable, value] : environment)
        if (variable == name) return &value;
    return nullptr;
}

}  // namespace trevalune::platform
