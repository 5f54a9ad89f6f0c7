#include "platform/Unicode.h"
#include "transport/DirectoryListing.h"
#include "transport/DisplayCalendar.h"
#include "transport/LegacyLinePatterns.h"
#include "transport/ListedEntries.h"
#include "transport/ListingLines.h"
#include "transport/RemoteMode.h"

#include <array>
#include <charconv>

namespace tervalane::DirectoryListing {

namespace {

constexpr double secondsPerDay = 86'400;

[[noreturn]] void unsupported() {
    throw TervalaneError(TervalaneError::Case::unsupportedListing);
}

// The captured fields are digits only, as the patterns require.
int smallNumber(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Absent when the number does not fit a signed 64-bit integer.
std::optional<std::int64_t> sizeOf(std::string_view digits) {
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return size;
}

int monthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i) + 1;
    return 0;
}

bool isTotalLine(std::string_view line) {
    constexpr std::string_view prefix = "total ";
    if (!line.starts_with(prefix) || line.size() == prefix.size())
        return false;
    for (char c : line.substr(prefix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool equalsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

// One listed item before its name has been decoded.
struct LineFacts {
    EntryKind kind = EntryKind::unknown;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> mode;
    std::optional<std::string> owner;
    std::optional<std::string> group;
    std::optional<double> date;
    bool hasTime = false;
    std::string_view rawName;
    bool uncertainName = false;
};

// Whether a piece of a line could be a whole server name.
bool isServerName(std::string_view text) {
    try {
        FTPFilenameEncoding::validate(bytesOf(text));
        return true;
    } catch (const TervalaneError&) {
        return false;
    }
}

struct LinkName {
    std::string_view name;
    bool certain;
};

// "name -> target", where name and target may hold " -> " themselves. An
// arrow is a possible boundary when the text before it is a valid name.
// Servers list a link's size as its target's byte length, so the boundary
// whose target has that length is the one; failing that, a single possible
// boundary is. Otherwise the first is taken, as ls readers would, and the
// name is uncertain. Without any possible boundary the first arrow stands,
// and the name check refuses what is before it.
LinkName linkName(std::string_view text, std::optional<std::int64_t> size) {
    constexpr std::string_view arrow = " -> ";
    const std::size_t first = text.find(arrow);
    if (first == std::string_view::npos)
        return {text, true};
    if (text.find(arrow, first + 1) == std::string_view::npos)
        return {text.substr(0, first), true};
    std::optional<std::size_t> firstPossible, sized;
    std::size_t possible = 0;
    for (std::size_t at = first; at != std::string_view::npos; at = text.find(arrow, at + 1)) {
        if (!isServerName(text.substr(0, at)))
            continue;
        ++possible;
        firstPossible = firstPossible.value_or(at);
        // Targets get shorter with every later arrow: at most one matches.
        if (size && std::uint64_t(*size) == text.size() - at - arrow.size())
            sized = at;
    }
    if (sized)
        return {text.substr(0, *sized), true};
    if (!firstPossible)
        return {text.substr(0, first), true};
    return {text.substr(0, *firstPossible), possible == 1};
}

class LegacyParser {
public:
    LegacyParser(Date referenceDate, const icu::TimeZone& zone)
        : reference_(referenceDate.unixSeconds()), calendar_(zone),
          referenceYear_(calendar_.yearOf(reference_)) {}

    LineFacts read(const UnixLine& line) {
        LineFacts facts;
        facts.kind = line.type == 'd'   ? EntryKind::directory
                     : line.type == 'l' ? EntryKind::symbolicLink
                                        : EntryKind::file;
        facts.owner = unicode::decodeUtf8WithReplacement(line.owner);
        facts.group = unicode::decodeUtf8WithReplacement(line.group);
        const int month = monthNumber(line.month);
        const int day = smallNumber(line.day);
        const std::size_t colon = line.yearOrTime.find(':');
        if (colon != std::string_view::npos) {
            const int hour = smallNumber(line.yearOrTime.substr(0, colon));
            const int minute = smallNumber(line.yearOrTime.substr(colon + 1));
            facts.date = calendar_.displayDate(inferredYear(month, day, hour, minute), month, day,
                                               hour, minute);
            facts.hasTime = true;
        } else {
            facts.date = calendar_.displayDate(smallNumber(line.yearOrTime), month, day, 0, 0);
        }
        facts.rawName = line.name;
        if (line.type == 'l') {
            const LinkName link = linkName(line.name, sizeOf(line.size));
            facts.rawName = link.name;
            facts.uncertainName = !link.certain;
        }
        facts.mode = RemoteMode::parseSymbols(
            {reinterpret_cast<const std::uint8_t*>(line.permissions.data()),
             line.permissions.size()});
        if (facts.kind == EntryKind::file)
            facts.size = sizeOf(line.size);
        return facts;
    }

    LineFacts read(const DosLine& line) {
        LineFacts facts;
        if (equalsUpper(line.sizeOrDirectory, "<DIR>")) {
            facts.kind = EntryKind::directory;
        } else {
            facts.kind = EntryKind::file;
            facts.size = sizeOf(line.sizeOrDirectory);
        }
        facts.rawName = line.name;
        const int hour = smallNumber(line.hour);
        int year = smallNumber(line.year);
        if (line.year.size() == 2)
            year += year < 70 ? 2000 : 1900;
        if (hour >= 1 && hour <= 12) {
            const int hour24 = (hour == 12 ? 0 : hour) + (equalsUpper(line.half, "PM") ? 12 : 0);
            facts.date = calendar_.displayDate(year, smallNumber(line.month), smallNumber(line.day),
                                               hour24, smallNumber(line.minute));
        }
        facts.hasTime = true;
        return facts;
    }

private:
    // A time without a year is within the last year: a date more than a day
    // ahead of now (clocks of server and user may differ) is last year's.
    int inferredYear(int month, int day, int hour, int minute) {
        if (referenceYear_ < 1 || day < 1 || day > 31 || hour > 23 || minute > 59)
            return referenceYear_;
        const std::optional<double> candidate =
            calendar_.displayDate(referenceYear_, month, day, hour, minute);
        if (candidate && *candidate > reference_ + secondsPerDay)
            return referenceYear_ - 1;
        return referenceYear_;
    }

    double reference_;
    DisplayCalendar calendar_;
    int referenceYear_;
};

} // namespace

std::vector<RemoteEntry> parseLegacy(std::string_view reply, FTPFilenameEncoding encoding,
                                     Date referenceDate, const icu::TimeZone& displayTimeZone) {
    ListedEntries entries(reply);
    LegacyParser parser(referenceDate, displayTimeZone);
    LegacyLineMatcher matcher;
    forEachLine(reply, [&](std::string_view line) {
        if (line.size() > maximumLineBytes)
            throw TervalaneError(TervalaneError::Case::malformedListing);
        if (entries.empty() && isTotalLine(line))
            return;
        const LegacyLine matched = matcher.match(line);
        LineFacts facts;
        if (const auto* unixLine = std::get_if<UnixLine>(&matched))
            facts = parser.read(*unixLine);
        else if (const auto* dosLine = std::get_if<DosLine>(&matched))
            facts = parser.read(*dosLine);
        else
            unsupported();
        if (facts.kind == EntryKind::directory && (facts.rawName == "." || facts.rawName == ".."))
            return;

        Bytes raw = bytesOf(facts.rawName);
        std::string name = encoding.display(raw);
        if (facts.kind == EntryKind::file && !facts.size)
            throw TervalaneError(TervalaneError::Case::malformedListing);
        RemoteEntry entry(std::move(name), facts.kind, facts.size, std::nullopt, std::nullopt);
        if (facts.rawName != entry.name())
            entry.wireName = std::move(raw);
        entry.mode = facts.mode;
        if (facts.uncertainName)
            entry.uncertainName = true;
        entry.listingOwner = std::move(facts.owner);
        entry.listingGroup = std::move(facts.group);
        if (facts.date) {
            entry.legacyModifiedDate = Date::fromUnixSeconds(*facts.date);
            entry.legacyModifiedHasTime = facts.hasTime;
        }
        entries.add(facts.rawName, std::move(entry));
    });
    return entries.take();
}

} // namespace tervalane::DirectoryListing
