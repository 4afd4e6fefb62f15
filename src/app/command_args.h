#pragma once
// Decoding of one command's keyed arguments. Every failure is framed as
// "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_call.h"
#include "support/json.h"

namespace trevalune {

class CommandArgs {
public:
    CommandArgs(std::string_view command, const Payload& payload) : m_command(command), m_payload(payload) {}

    std::string_view command() const { return m_command; }

    Result<std::string> string(std::string_view key) const { return required<std::string>(key); }
    Result<std::optional<std::string>> optional_string(std::string_view key) const {
        return optional<std::string>(key);
    }
    Result<std::uint16_t> count16(std::string_view key) const { return required<std::uint16_t>(key); }
    Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const {
        return optional<std::uint64_t>(key);
    }
    // Secrets (a password, an API key): a value of the wrong type is described by its type alone,
    // so the text never carries what was sent.
    Result<std::string> secret_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_secret_string(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const { return optional<bool>(key); }

    // A record decoded by its own JsonDecoder<T>.
    template <typename T>
    Result<T> record(std::string_view key) const {
        return required<T>(key);
    }

    template <typename T>
    Result<T> required(std::string_view key) const {
        TRY_ASSIGN(const Json* value, lookup(key, /*optional=*/false));
        auto decoded = decode_json<T>(*value);
        if (!decoded) return framed(key, decoded.error_text());
        return std::move(decoded).value();
    }

    // Absent key or JSON null: nullopt.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        TRY_ASSIGN(const Json* value, lookup(key, /*optional=*/true));
        if (!value || value->is_null()) return std::optional<T>{};
        auto decoded = decode_json<T>(*value);
        if (!decoded) return framed(key, decoded.error_text());
        return std::optional<T>{std::move(decoded).value()};
    }

private:
    // The value under `key`; nullptr for an absent optional key.
    Result<const Json*> lookup(std::string_view key, bool optional) const;
    Error framed(std::string_view key, std::string_view reason) const;

    std::string_view m_command;
    const Payload& m_payload;
};

}  // namespace trevalune
