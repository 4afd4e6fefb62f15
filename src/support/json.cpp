#include "support/json.h"

#include <limits>
#include <unordered_set>

namespace trevalune {

std::string describe_found(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

Error invalid_type(const Json& found, std::string_view wanted) {
    return Error::of("invalid type: " + describe_found(found) + ", expected " + std::string(wanted));
}

Error invalid_value(const Json& found, std::string_view wanted) {
    return Error::of("invalid value: " + describe_found(found) + ", expected " + std::string(wanted));
}

Error missing_field(std::string_view key) {
    return Error::of("missing field `" + std::string(key) + "`");
}

Error unknown_variant(std::string_view found, std::initializer_list<std::string_view> variants) {
    std::string text = "unknown variant `" + std::string(found) + "`, expected ";
    if (variants.size() == 0) {
        text += "no variants";
    } else if (variants.size() == 1) {
        text += "`" + std::string(*variants.begin()) + "`";
    } else if (variants.size() == 2) {
        text += "`" + std::string(*variants.begin()) + "` or `" + std::string(*(variants.begin() + 1)) + "`";
    } else {
        text += "one of ";
        bool first = true;
        for (std::string_view variant : variants) {
            if (!first) text += ", ";
            text += "`" + std::string(variant) + "`";
            first = false;
        }
    }
    return Error::of(std::move(text));
}

Result<Json> parse_json_document(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error::of("expected value at line 1 column 1");
    std::vector<std::unordered_set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                !duplicate)
                duplicate = parsed.get<std::string>();
            break;
        default:
            break;
        }
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        // Re-parse with exceptions only to obtain the reader's description of the fault.
        try {
            const Json unused = Json::parse(text.begin(), text.end());
            (void)unused;
        } catch (const Json::parse_error& error) {
            return Error::of(error.what());
        }
        return Error::of("invalid JSON");
    }
    if (duplicate) return Error::of("duplicate field `" + *duplicate + "`");
    return value;
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> JsonDecoder<std::string>::decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> JsonDecoder<bool>::decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

namespace {

// Integers of a bounded unsigned width: wrong JSON kinds are type errors, out of range values are
// value errors.
template <typename T>
Result<T> decode_unsigned(const Json& value, std::string_view wanted) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<T>::max()) return invalid_value(value, wanted);
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) return invalid_value(value, wanted);  // negative
    return invalid_type(value, wanted);
}

}  // namespace

Result<std::uint16_t> JsonDecoder<std::uint16_t>::decode(const Json& value) {
    return decode_unsigned<std::uint16_t>(value, "u16");
}

Result<std::uint32_t> JsonDecoder<std::uint32_t>::decode(const Json& value) {
    return decode_unsigned<std::uint32_t>(value, "u32");
}

Result<std::uint64_t> JsonDecoder<std::uint64_t>::decode(const Json& value) {
    return decode_unsigned<std::uint64_t>(value, "u64");
}

Result<std::int64_t> JsonDecoder<std::int64_t>::decode(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_value(value, "i64");
        return static_cast<std::int64_t>(number);
    }
    return invalid_type(value, "i64");
}

Result<double> JsonDecoder<double>::decode(const Json& value) {
    if (value.is_number_float()) return value.get<double>();
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return invalid_type(value, "f64");
}

Result<RecordFields> RecordFields::open(const Json& value, std::string_view record_name,
                                        std::initializer_list<std::string_view> declared_keys) {
    const std::string wanted = "struct " + std::string(record_name);
    if (value.is_array()) {
        if (value.size() < declared_keys.size())
            return Error::of("invalid length " + std::to_string(value.size()) + ", expected " + wanted +
                             " with " + std::to_string(declared_keys.size()) + " elements");
        if (value.size() > declared_keys.size())
            return Error::of("invalid length " + std::to_string(value.size()) +
                             ", expected fewer elements in array");
    } else if (!value.is_object()) {
        return invalid_type(value, wanted);
    }
    return RecordFields(value, std::vector<std::string_view>(declared_keys));
}

const Json* RecordFields::find(std::string_view key) const {
    if (m_value->is_array()) {
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            if (m_keys[i] == key) return &(*m_value)[i];
        return nullptr;
    }
    const auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

}  // namespace trevalune
