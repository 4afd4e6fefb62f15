#pragma once
// Decoding of one command's keyed arguments. Every failure is framed as
// "invalid args `{key}` for command `{command}`: {reason}".
//
// Reading a key moves its value out of the call: the handler gets the strings the page sent, not
// copies of them, so each key is read once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/command_call.h"
#include "support/json.h"

namespace trevalune {

// How one key of an argument record is read.
enum class ArgRead {
    typed,     // as the member's type; a std::optional member may be absent or null
    secret,    // a string (or optional string) whose wrong value is described by its type alone
    defaulted  // absent or null: the member keeps the value it was initialised with
};

// One key of an argument record: its name on the wire and the member it fills.
template <typename Record, typename Member, ArgRead How>
struct ArgKey {
    std::string_view key;
    Member Record::*member;
};

template <ArgRead How = ArgRead::typed, typename Record, typename Member>
constexpr ArgKey<Record, Member, How> arg(std::string_view key, Member Record::*member) {
    return {key, member};
}

template <typename T>
inline constexpr bool is_optional_arg = false;
template <typename T>
inline constexpr bool is_optional_arg<std::optional<T>> = true;

// The argument record of a command that reads no key.
struct NoArgs {
    static constexpr std::tuple<> keys() { return {}; }
};

class CommandArgs {
public:
    CommandArgs(std::string_view command, Payload& payload) : m_command(command), m_payload(payload) {}

    std::string_view command() const { return m_command; }

    Result<std::string> string(std::string_view key) const { return required<std::string>(key); }
    Result<std::optional<std::string>> optional_string(std::string_view key) const {
        return optional<std::string>(key);
    }
    // Secrets (a password, an API key): a value of the wrong type is described by its type alone,
    // so the text never carries what was sent.
    Result<std::string> secret_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_secret_string(std::string_view key) const;

    template <typename T>
    Result<T> required(std::string_view key) const {
        TRY_ASSIGN(Json * value, lookup(key, KeyPresence::required));
        auto decoded = decode_json<T>(std::move(*value));
        if (!decoded) return framed(key, decoded.error_text());
        return std::move(decoded).value();
    }

    // Absent key or JSON null: nullopt.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        TRY_ASSIGN(Json * value, lookup(key, KeyPresence::optional));
        if (!value || value->is_null()) return std::optional<T>{};
        auto decoded = decode_json<T>(std::move(*value));
        if (!decoded) return framed(key, decoded.error_text());
        return std::optional<T>{std::move(decoded).value()};
    }

    // Fills `record` key by key, in the order of `key`s; false (and `failure`) at the first key that
    // fails.
    template <typename Record, typename Member, ArgRead How>
    bool read_into(Record& record, const ArgKey<Record, Member, How>& key, std::optional<Error>& failure) const {
        Result<Member> value = read<Member, How>(key.key, std::move(record.*key.member));
        if (!value) {
            failure = std::move(value).error();
            return false;
        }
        record.*key.member = std::move(value).value();
        return true;
    }

private:
    enum class KeyPresence { required, optional };

    template <typename Member, ArgRead How>
    Result<Member> read(std::string_view key, [[maybe_unused]] Member initial) const {
        if constexpr (How == ArgRead::secret) {
            if constexpr (std::is_same_v<Member, std::string>)
                return secret_string(key);
            else
                return optional_secret_string(key);
        } else if constexpr (How == ArgRead::defaulted) {
            TRY_ASSIGN(std::optional<Member> given, optional<Member>(key));
            return given ? std::move(*given) : std::move(initial);
        } else if constexpr (is_optional_arg<Member>) {
            return optional<typename Member::value_type>(key);
        } else {
            return required<Member>(key);
        }
    }

    // The value under `key`; nullptr for an absent optional key.
    Result<Json*> lookup(std::string_view key, KeyPresence presence) const;
    Error framed(std::string_view key, std::string_view reason) const;

    std::string_view m_command;
    Payload& m_payload;
};

// Decodes a command's argument record, declared by its static `keys()`: each key in turn, the first
// that fails ending the decoding with its text.
template <typename Record>
Result<Record> decode_args(const CommandArgs& args) {
    Record record{};
    std::optional<Error> failure;
    std::apply([&](const auto&... keys) { static_cast<void>((args.read_into(record, keys, failure) && ...)); },
               Record::keys());
    if (failure) return std::move(*failure);
    return record;
}

}  // namespace trevalune
