#pragma once

#include <optional>
#include <string_view>

namespace tervalane::DirectoryListing {

// The facts of one MLSD line that the parser uses, as views into the line.
// Values are kept exactly as received; only fact names are case-insensitive.
struct MLSDFacts {
    std::optional<std::string_view> type;
    std::optional<std::string_view> size;
    std::optional<std::string_view> modify;
    std::optional<std::string_view> unique;
    std::optional<std::string_view> unixMode;
    std::optional<std::string_view> unixOwnerName;
    std::optional<std::string_view> unixOwner;
    std::optional<std::string_view> unixGroupName;
    std::optional<std::string_view> unixGroup;
};

// Fact names and type values compare without regard to ASCII letter case.
inline bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

// Reads the facts text before the separating space: printable ASCII ending in
// ";", pieces of name=value, each name at most once whatever its letter case.
// Absent when the text breaks that grammar; unknown facts are accepted.
std::optional<MLSDFacts> readFacts(std::string_view facts);

} // namespace tervalane::DirectoryListing
