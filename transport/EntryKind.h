/*
 * Gives the kinds a listed entry can have and their JSON coding, which goes through the raw value
 * text in both directions.
 */
#pragma once

#include "platform/JsonCoding.h"

#include <optional>
#include <string_view>

namespace tervalane {

enum class EntryKind { file, directory, symbolicLink, unknown };

std::string_view rawValue(EntryKind kind);
std::optional<EntryKind> entryKindFromRawValue(std::string_view text);

// Coded as its raw value; any other text fails to decode.
template <typename Json> void to_json(Json& json, EntryKind kind) {
    json = std::string(rawValue(kind));
}

template <typename Json> void from_json(const Json& json, EntryKind& kind) {
    const auto found =
        json.is_string() ? entryKindFromRawValue(json.template get<std::string>()) : std::nullopt;
    // JSON that is not a string ends here too, and `kind` keeps its old value because the throw
    // comes before the assignment.
    if (!found)
        throw json::DecodingError("not an entry kind");
    kind = *found;
}

} // namespace tervalane
