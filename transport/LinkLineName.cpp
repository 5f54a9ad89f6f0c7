/*
 * Finds where the name ends in a link line by looking at its arrows. With no arrow or one,
 * linkLineName answers at once and leaves the name unchecked. With several, possibleLinkNames
 * collects the valid candidates and the listed size chooses among them.
 */
#include "transport/LinkLineName.h"

#include "platform/Bytes.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/TervalaneError.h"

namespace tervalane::DirectoryListing {

namespace {

constexpr std::string_view arrow = " -> ";

bool isServerName(std::string_view text) {
    try {
        FTPFilenameEncoding::validate(bytesOf(text));
        return true;
    } catch (const TervalaneError&) {
        return false;
    }
}

} // namespace

std::vector<std::string_view> possibleLinkNames(std::string_view text) {
    std::vector<std::string_view> names;
    // The search resumes one byte on, so two arrows sharing a space both count: " -> -> " has one
    // at 0 and one at 3.
    for (std::size_t at = text.find(arrow); at != std::string_view::npos;
         at = text.find(arrow, at + 1))
        if (isServerName(text.substr(0, at)))
            names.push_back(text.substr(0, at));
    return names;
}

LinkLineName linkLineName(std::string_view text, std::optional<std::int64_t> size) {
    const std::size_t first = text.find(arrow);
    if (first == std::string_view::npos)
        return {text, true};
    // The common line, one arrow, needs no further look.
    if (text.find(arrow, first + 1) == std::string_view::npos)
        return {text.substr(0, first), true};
    // With size 1, "a -> b -> c" (11 bytes) gives the name "a -> b": 11 - 6 - 4 = 1.
    const std::vector<std::string_view> names = possibleLinkNames(text);
    if (names.empty())
        return {text.substr(0, first), true};
    // Targets get shorter with every later arrow: at most one has the size.
    for (std::string_view name : names)
        if (size && std::uint64_t(*size) == text.size() - name.size() - arrow.size())
            return {name, true};
    return {names.front(), names.size() == 1};
}

} // namespace tervalane::DirectoryListing
