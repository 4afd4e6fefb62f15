/*
 * Finds keys in a call's payload and reads secret strings out of it. Both secret readers go
 * through lookup, which returns a pointer into the payload itself, so the string can be moved out.
 * Errors from here are worded by framed.
 */
#include "app/command_args.h"

namespace trevalune {

Error CommandArgs::framed(std::string_view key, std::string_view reason) const {
    return Error::of("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
                     "`: " + std::string(reason));
}

Result<std::string> CommandArgs::secret_string(std::string_view key) const {
    TRY_ASSIGN(Json * value, lookup(key, KeyPresence::required));
    if (!value->is_string())
        return framed(key, "invalid type: " + std::string(kind_of(*value)) + ", expected a string");
    // The key stays in the payload with a moved-from string, so a second read would succeed
    // without reliable text.
    return std::move(value->get_ref<std::string&>());
}

Result<std::optional<std::string>> CommandArgs::optional_secret_string(std::string_view key) const {
    TRY_ASSIGN(Json * value, lookup(key, KeyPresence::optional));
    // An absent key comes back as nullptr, so that test must precede is_null().
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string())
        return framed(key, "invalid type: " + std::string(kind_of(*value)) + ", expected a string");
    return std::optional<std::string>{std::move(value->get_ref<std::string&>())};
}

Result<Json*> CommandArgs::lookup(std::string_view key, KeyPresence presence) const {
    const std::string command(m_command), name(key);
    Json* object = std::get_if<Json>(&m_payload);
    // A bytes payload is an error even for an optional key.
    if (!object)
        return framed(
            key, "command " + command + " expected a value for key " + name + " but the IPC call used a bytes payload");
    if (object->is_object()) {
        const auto it = object->find(key);
        if (it != object->end()) return &*it;
    }
    if (presence == KeyPresence::optional) return static_cast<Json*>(nullptr);
    return framed(key, "command " + command + " missing required key " + name);
}

}  // namespace trevalune
