/*
 * Converts terminal records between JSON and C++ structs. Each decoder opens the value with the
 * record's name and its list of keys, then takes the fields out one by one; the first failure ends
 * the call with that field's error, so no half-filled record is returned. The exit event goes the
 * other way, into a new object.
 */
#include "pty/pty_records.h"

namespace trevalune {
namespace {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// An object of string values, kept in the order of its keys.
Result<EnvEntries> decode_env(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    EnvEntries entries;
    entries.reserve(value.size());
    for (const auto& [name, text] : value.items()) {
        // One value that does not decode as a string fails the whole map.
        TRY_ASSIGN(std::string decoded, decode_json<std::string>(text));
        entries.emplace_back(name, std::move(decoded));
    }
    return entries;
}

}  // namespace

Result<PtySpawnOptions> JsonDecoder<PtySpawnOptions>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields,
               RecordFields::open(value, "PtySpawnOptions", {"cwd", "shell", "cols", "rows", "env", "args"}));
    PtySpawnOptions options;
    TRY_ASSIGN(options.cwd, fields.optional<std::string>("cwd"));
    TRY_ASSIGN(options.shell, fields.optional<std::string>("shell"));
    TRY_ASSIGN(options.cols, fields.required<std::uint16_t>("cols"));
    TRY_ASSIGN(options.rows, fields.required<std::uint16_t>("rows"));
    // A null `env` counts as a missing key and leaves the option unset, while an empty object
    // gives a list that is set but has no entries.
    if (const Json* env = fields.find("env"); env && !env->is_null()) {
        TRY_ASSIGN(options.env, decode_env(*env));
    }
    TRY_ASSIGN(options.args, fields.optional<std::vector<std::string>>("args"));
    return options;
}

Result<PtyWritePayload> JsonDecoder<PtyWritePayload>::decode(const Json& value) {
    TRY_ASSIGN(const RecordFields fields, RecordFields::open(value, "PtyWritePayload", {"id", "data"}));
    PtyWritePayload payload;
    TRY_ASSIGN(payload.id, fields.required<std::string>("id"));
    TRY_ASSIGN(payload.data, fields.required<std::string>("data"));
    return payload;
}

Json to_json(const PtyExitEvent& event) {
    Json json = Json::object();
    json["id"] = event.id;
    json["code"] = json_or_null(event.code);
    return json;
}

}  // namespace trevalune
