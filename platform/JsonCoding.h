/*
 * Reads typed values out of JSON objects. Each optional reader looks its key up through one shared
 * function, returns nothing when that finds no value, checks the stored type and only then
 * converts. Mismatches throw DecodingError, so a caller can tell an absent value from a wrong one.
 */
#pragma once

#include "platform/Base64.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Strict typed reads from JSON objects, for decoders of stored records. A
// value of the wrong type fails instead of being converted (nlohmann's own
// get<std::int64_t>() would truncate 1.5 to 1). Missing keys and null values
// both read as absent.
namespace tervalane::json {

class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string_view key, std::string_view expectation);

// The pointer leads into object itself, so it is valid only while object lives and the entry is
// unchanged. Anything but an object throws, even when the key would be optional.
template <typename Json> const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        throw DecodingError("expected a JSON object");
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

template <typename Json>
std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "a string");
    return value->template get<std::string>();
}

template <typename Json>
std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // The library keeps unsigned integers as a separate kind. They are tested first because
    // 9223372036854775808, one above the signed maximum, would otherwise turn negative.
    if (value->is_number_unsigned()) {
        const auto number = value->template get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "a signed 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    // A number stored as floating point is refused even when whole, so 1.0 fails as 1.5 does.
    if (!value->is_number_integer())
        fail(key, "an integer");
    return value->template get<std::int64_t>();
}

template <typename Json>
std::optional<std::uint64_t> optionalUInt64(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->template get<std::uint64_t>();
    // A non-negative value can also be held as signed, for example when set from an int in code.
    // Without the sign test, -1 would become 18446744073709551615.
    if (!value->is_number_integer() || value->template get<std::int64_t>() < 0)
        fail(key, "an unsigned 64-bit integer");
    return static_cast<std::uint64_t>(value->template get<std::int64_t>());
}

template <typename Json>
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        fail(key, "true or false");
    return value->template get<bool>();
}

template <typename Json>
std::optional<double> optionalNumber(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // Integers pass too, so 3 reads as 3.0; beyond 2 to the 53rd they may be rounded.
    if (!value->is_number())
        fail(key, "a number");
    return value->template get<double>();
}

// Bytes are stored as standard Base64 text, as the platform's encoder writes data.
template <typename Json>
std::optional<Bytes> optionalBytes(const Json& object, std::string_view key) {
    const std::optional<std::string> text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    std::optional<Bytes> bytes = base64::decode(*text);
    if (!bytes)
        fail(key, "Base64 data");
    return bytes;
}

// A missing key and null both fail here, while an empty string is accepted. fail does not return,
// so text holds a value at the move.
template <typename Json> std::string requiredString(const Json& object, std::string_view key) {
    std::optional<std::string> text = optionalString(object, key);
    if (!text)
        fail(key, "a string");
    return std::move(*text);
}

} // namespace tervalane::json
