#include "platform/environment.h"

#include <algorithm>

extern char** environ;

namespace trevalune::platform {

Environment process_environment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

void set_variable(Environment& environment, std::string_view name, std::string value) {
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
