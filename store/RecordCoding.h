/*
 * Reads and writes typed members of JSON records for the store's decoders. The required readers
 * wrap the optional ones: an absent member comes back as an empty optional, which they turn into a
 * failure naming the key and the expected type. The code after each fail() call relies on it not
 * returning, since the value is dereferenced next.
 */
#pragma once

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Required and composite reads for the store's record decoders, on
// top of the platform's strict optional reads, and the encoders' optional write.
namespace tervalane::json {

using Record = nlohmann::ordered_json;

// Absent values leave their key out.
template <typename Value>
void putPresent(Record& json, const char* key, const std::optional<Value>& value) {
    // Tests presence, not truth: an optional holding false or 0 is still written.
    if (value)
        json[key] = *value;
}

inline const Record& requiredMember(const Record& json, std::string_view key,
                                    std::string_view expectation) {
    const Record* value = member(json, key);
    if (!value)
        fail(key, expectation);
    // The reference points into json, so the record must outlive it.
    return *value;
}

inline std::int64_t requiredInt64(const Record& json, std::string_view key) {
    std::optional<std::int64_t> value = optionalInt64(json, key);
    if (!value)
        fail(key, "an integer");
    return *value;
}

inline std::uint64_t requiredUInt64(const Record& json, std::string_view key) {
    std::optional<std::uint64_t> value = optionalUInt64(json, key);
    if (!value)
        fail(key, "an unsigned integer");
    return *value;
}

inline bool requiredBool(const Record& json, std::string_view key) {
    std::optional<bool> value = optionalBool(json, key);
    if (!value)
        fail(key, "true or false");
    return *value;
}

inline std::optional<Uuid> optionalUuid(const Record& json, std::string_view key) {
    std::optional<std::string> text = optionalString(json, key);
    if (!text)
        return std::nullopt;
    // An absent key gives nullopt, but text that does not parse fails, so a damaged id is not
    // mistaken for a missing one.
    std::optional<Uuid> id = Uuid::parse(*text);
    if (!id)
        fail(key, "a UUID");
    return id;
}

inline Uuid requiredUuid(const Record& json, std::string_view key) {
    std::optional<Uuid> id = optionalUuid(json, key);
    if (!id)
        fail(key, "a UUID");
    return *id;
}

inline std::optional<std::vector<std::string>> optionalStrings(const Record& json,
                                                               std::string_view key) {
    const Record* value = member(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        fail(key, "an array of strings");
    std::vector<std::string> texts;
    // One element that is not a string rejects the whole array. An empty array gives an empty
    // vector, which differs from the nullopt of an absent key.
    for (const Record& element : *value) {
        if (!element.is_string())
            fail(key, "an array of strings");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

} // namespace tervalane::json
