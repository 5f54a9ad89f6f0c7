/*
 * Boils each transfer down to counter increments: add checks the state text against a fixed list,
 * searches the detail for one pair of codes and bumps the maps, and json prints them. Free text
 * never becomes a key, since unknown states share one bucket and codes are rebuilt from parsed
 * numbers.
 */
#include "transfer/TransferDiagnostics.h"

#include <array>
#include <nlohmann/json.hpp>

namespace tervalane {

namespace {

constexpr std::array<std::string_view, 7> knownStates{
    "Queued", "Downloading", "Uploading", "Paused", "Cancelled", "Completed", "Needs Review"};

// Compares characters directly because std::isdigit is undefined for negative char values, which
// non-ASCII text can hold.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The 1 to 4 ASCII digits at position, moving past them; none for 0 or more
// than 4, leaving position where the digits end either way.
std::optional<std::int64_t> digits(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    while (position < text.size() && isDigit(text[position]))
        ++position;
    const std::size_t count = position - start;
    // The whole run is measured before converting, so "12345" is refused instead of read as 1234,
    // and a value stays at most 9999.
    if (count < 1 || count > 4)
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = start; i < position; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool literal(std::string_view text, std::size_t& position, std::string_view expected) {
    // substr throws for a position beyond the end; position stops at text.size() at most, where it
    // gives an empty view that fails the comparison.
    if (text.substr(position, expected.size()) != expected)
        return false;
    position += expected.size();
    return true;
}

// The key of the leftmost "(transport N, server reply M)" in detail.
std::optional<std::string> errorCode(std::string_view detail) {
    constexpr std::string_view opening = "(transport ";
    for (std::size_t at = detail.find(opening); at != std::string_view::npos;
         at = detail.find(opening, at + 1)) {
        std::size_t position = at + opening.size();
        const std::optional<std::int64_t> transport = digits(detail, position);
        // A failed candidate only moves the search on: in "(transport x) (transport 7, server
        // reply 550)" the first has no digits and the second gives "7/550".
        if (!transport || !literal(detail, position, ", server reply "))
            continue;
        const std::optional<std::int64_t> reply = digits(detail, position);
        if (!reply || !literal(detail, position, ")"))
            continue;
        return std::to_string(*transport) + "/" + std::to_string(*reply);
    }
    return std::nullopt;
}

} // namespace

void TransferDiagnostics::add(bool download, std::string_view state,
                              std::optional<TransferProtocol> mode, std::string_view detail) {
    bool known = false;
    for (std::string_view candidate : knownStates)
        known = known || candidate == state;
    ++(download ? downloadStates : uploadStates)[known ? std::string(state) : "Other"];
    if (mode)
        ++protocols[std::string(mode->rawValue())];
    if (const std::optional<std::string> code = errorCode(detail))
        ++errorCodes[*code];
}

std::string TransferDiagnostics::json() const {
    // nlohmann::json keeps object members sorted by name.
    const auto counts = [](const std::map<std::string, std::int64_t>& map) {
        // An empty map thus prints as {} rather than null.
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, count] : map)
            object[key] = count;
        return object;
    };
    nlohmann::json document = nlohmann::json::object();
    document["formatVersion"] = formatVersion;
    document["downloadStates"] = counts(downloadStates);
    document["uploadStates"] = counts(uploadStates);
    document["protocols"] = counts(protocols);
    document["errorCodes"] = counts(errorCodes);
    return document.dump(2);
}

} // namespace tervalane
