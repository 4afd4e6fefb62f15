#pragma once
// JSON records: one rule set for reading records from command payloads and files, and one way of
// writing them.
//
// Reading: keys matched exactly and in any order, unknown keys skipped, optional keys missing or
// null, an array of the values in declared order accepted in place of the object. Error texts:
//   missing field `{key}`            duplicate field `{key}` (files only, see parse_json_document)
//   invalid type: {found}, expected {wanted}
//   invalid value: {found}, expected {wanted}
//   invalid length {n}, expected struct {Name} with {count} elements
//   unknown variant `{found}`, expected one of `{a}`, `{b}`, ...
// {found} is described by describe_found(): null, boolean `true`, integer `5`,
// floating point `1.5`, string "text", sequence, map.
//
// Writing: records are built as ordered Json (declared key order, absent optionals as null);
// generic values (exports, check results) use SortedJson, whose keys come out in byte order.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace trevalune {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// The kind of a value as the error texts name it: null, boolean, integer, floating point, string,
// sequence, map.
std::string_view kind_of(const Json& value);
std::string describe_found(const Json& value);
Error invalid_type(const Json& found, std::string_view wanted);
Error invalid_value(const Json& found, std::string_view wanted);
Error missing_field(std::string_view key);
Error unknown_variant(std::string_view found, std::initializer_list<std::string_view> variants);

// The deepest nesting of arrays and objects in any JSON text the program reads. The program's own
// records nest a few levels; the page's values rarely more than a dozen. 512 leaves room for any
// honest value while keeping the library's recursive copying, comparing and writing of a value a
// few hundred stack frames deep on every thread (worker threads included). Deeper texts are
// refused with "nesting deeper than 512"; no deeper value is ever built.
inline constexpr std::size_t kJsonMaxDepth = 512;

struct JsonReadRules {
    // Stored files: a byte-order mark or a key repeated in one object is an error
    // ("duplicate field `{key}`").
    bool strict_file = false;
    // A \u escape of half a surrogate pair (what JavaScript's JSON.stringify writes for a lone
    // surrogate) reads as U+FFFD instead of failing.
    bool lone_surrogate_as_replacement = false;
};

// The outcome of reading one JSON text. On success `value` is the whole value. On failure `error`
// holds the first fault and `value` what was read before it (for a caller that needs one member of
// a broken message); a part nested deeper than kJsonMaxDepth reads as null and the reading goes on
// past it, so members after it are there too.
struct JsonReading {  // NOLINT(bugprone-exception-escape): its move is noexcept, as Json's is
    Json value;
    std::optional<Error> error;
    bool too_deep = false;  // the error is "nesting deeper than 512"
};

// The one reader of JSON text in the program. Never recurses: any text, however deep, is safe.
JsonReading read_json(std::string_view text, JsonReadRules rules);

// Parses a stored file: read_json with the strict file rules.
Result<Json> parse_json_document(std::string_view text);

std::string to_compact_json(const Json& value);
// to_compact_json written onto the end of `out`, for a caller that frames a large value.
void append_compact_json(std::string& out, const Json& value);
std::string to_pretty_json(const Json& value);  // two-space indentation

// Decoding of one value of type T. Records specialise JsonDecoder<Record> beside their type: with
// `decode(const Json&)`, or with `take(Json&&)` alone when they hold text worth moving rather than
// copying (a file's content).
template <typename T>
struct JsonDecoder;

template <typename T>
concept TakesJson = requires(Json&& value) {
    JsonDecoder<T>::take(std::move(value));
};
template <typename T>
concept ReadsJson = requires(const Json& value) {
    JsonDecoder<T>::decode(value);
};

template <typename T>
Result<T> decode_json(const Json& value) {
    if constexpr (ReadsJson<T>)
        return JsonDecoder<T>::decode(value);
    else
        return JsonDecoder<T>::take(Json(value));
}

// The same, moving the value's strings into the result instead of copying them; `value` is left
// valid but unspecified.
template <typename T>
Result<T> decode_json(Json&& value) {
    if constexpr (TakesJson<T>)
        return JsonDecoder<T>::take(std::move(value));
    else
        return JsonDecoder<T>::decode(value);
}

template <>
struct JsonDecoder<std::string> {
    static Result<std::string> decode(const Json& value);
    static Result<std::string> take(Json&& value);
};
template <>
struct JsonDecoder<bool> {
    static Result<bool> decode(const Json& value);
};
template <>
struct JsonDecoder<std::uint16_t> {
    static Result<std::uint16_t> decode(const Json& value);
};
template <>
struct JsonDecoder<std::uint32_t> {
    static Result<std::uint32_t> decode(const Json& value);
};
template <>
struct JsonDecoder<std::uint64_t> {
    static Result<std::uint64_t> decode(const Json& value);
};
template <>
struct JsonDecoder<std::int64_t> {
    static Result<std::int64_t> decode(const Json& value);
};
template <>
struct JsonDecoder<double> {
    static Result<double> decode(const Json& value);
};

// Absent values are handled by the record reader; null inside a sequence decodes as nullopt.
template <typename T>
struct JsonDecoder<std::optional<T>> {
    static Result<std::optional<T>> decode(const Json& value) {
        if (value.is_null()) return std::optional<T>{};
        TRY_ASSIGN(T inner, decode_json<T>(value));
        return std::optional<T>{std::move(inner)};
    }
    static Result<std::optional<T>> take(Json&& value) {
        if (value.is_null()) return std::optional<T>{};
        TRY_ASSIGN(T inner, decode_json<T>(std::move(value)));
        return std::optional<T>{std::move(inner)};
    }
};

template <typename T>
struct JsonDecoder<std::vector<T>> {
    static Result<std::vector<T>> decode(const Json& value) {
        if (!value.is_array()) return invalid_type(value, "a sequence");
        std::vector<T> out;
        out.reserve(value.size());
        for (const Json& element : value) {
            TRY_ASSIGN(T item, decode_json<T>(element));
            out.push_back(std::move(item));
        }
        return out;
    }
};

// The fields of one record, given either as an object or as an array in declared order.
class RecordFields {
public:
    // `value` must outlive the RecordFields. `declared_keys` in declared order. An array may end
    // early: each field read past its end is missing (see required / optional / with_default), so
    // trailing fields with defaults can be left out; more elements than keys fail here.
    static Result<RecordFields> open(const Json& value, std::string_view record_name,
                                     std::initializer_list<std::string_view> declared_keys);
    // The same for a decoder's `take`: each field read is moved out of `value`.
    static Result<RecordFields> open(Json&& value, std::string_view record_name,
                                     std::initializer_list<std::string_view> declared_keys);

    // The value under `key`, or nullptr when the key is absent.
    const Json* find(std::string_view key) const;

    // Missing: "missing field `{key}`"; in the array form, "invalid length {position}, ...".
    template <typename T>
    Result<T> required(std::string_view key) const {
        const Json* value = find(key);
        if (!value) return absent(key);
        return field<T>(*value);
    }

    // Missing or null: nullopt. In the array form the element itself is still required (its value
    // may be null).
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const Json* value = find(key);
        if (!value && m_value->is_array()) return absent(key);
        if (!value || value->is_null()) return std::optional<T>{};
        TRY_ASSIGN(T inner, field<T>(*value));
        return std::optional<T>{std::move(inner)};
    }

    // Missing (also an array that ends before it): the default; present values (null included)
    // decode as T.
    template <typename T>
    Result<T> with_default(std::string_view key, T fallback) const {
        const Json* value = find(key);
        if (!value) return fallback;
        return field<T>(*value);
    }

private:
    RecordFields(const Json& value, std::string_view record_name, std::vector<std::string_view> keys)
        : m_value(&value), m_record_name(record_name), m_keys(std::move(keys)) {}

    Error absent(std::string_view key) const;

    template <typename T>
    Result<T> field(const Json& value) const {
        // Opened for a take, the value is the caller's own, modifiable one.
        if (m_takes) return decode_json<T>(std::move(const_cast<Json&>(value)));
        return decode_json<T>(value);
    }

    const Json* m_value;
    std::string m_record_name;
    std::vector<std::string_view> m_keys;
    bool m_takes = false;
};

// Writes an optional value as its JSON form or null.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace trevalune
