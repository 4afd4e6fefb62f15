#pragma once
// The commands over the user's own model provider key (BYOK), and their argument records.

#include <optional>
#include <string>
#include <tuple>

#include "app/command_table.h"

namespace trevalune::commands {

struct SetByokConfigArgs {
    std::optional<std::string> api_key;
    std::string base_url;
    std::string model;
    bool clear_api_key = false;  // absent or null: false
    static constexpr auto keys() {
        return std::tuple{arg<ArgRead::secret>("apiKey", &SetByokConfigArgs::api_key),
                          arg("baseUrl", &SetByokConfigArgs::base_url), arg("model", &SetByokConfigArgs::model),
                          arg<ArgRead::defaulted>("clearApiKey", &SetByokConfigArgs::clear_api_key)};
    }
};

Result<Json> get_byok_status(AppHandle& app, NoArgs args);
Result<Json> set_byok_config(AppHandle& app, SetByokConfigArgs args);

}  // namespace trevalune::commands
