/*
 * Turns a legacy directory reply into remote entries, accepting Unix and DOS style lines, even
 * mixed. parseLegacy() has a line matched, LegacyParser::read() turns the captured views into
 * LineFacts, and entryOf() decodes the name and builds the entry. Links of uncertain name are held
 * back until the other names are known, then merged back into line order. A line of neither form,
 * or one that is too long, throws and gives up the complete reply.
 */
#include "platform/Unicode.h"
#include "transport/DirectoryListing.h"
#include "transport/DisplayCalendar.h"
#include "transport/LegacyLinePatterns.h"
#include "transport/LinkLineName.h"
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
    // The patterns cap the fields passed here at four digits, so the int cannot overflow; file
    // sizes go through sizeOf() instead.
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

// Gives 0 for an unknown name, which the Unix pattern already excludes; letter case matters.
int monthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i) + 1;
    return 0;
}

// Accepts "total 48", but neither "total " without digits nor "total 4K".
bool isTotalLine(std::string_view line) {
    constexpr std::string_view prefix = "total ";
    if (!line.starts_with(prefix) || line.size() == prefix.size())
        return false;
    for (char c : line.substr(prefix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Folds only `text`, so `upper` must already be in upper case. The DOS pattern ignores case, which
// lets "<dir>" and "pm" reach this point.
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
    // A link line's whole text after the date, when its name is uncertain.
    std::optional<std::string_view> uncertainLink;
};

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
        facts.owner = owners_.decoded(line.owner);
        facts.group = groups_.decoded(line.group);
        const int month = monthNumber(line.month);
        const int day = smallNumber(line.day);
        // The colon tells "14:05" from "2023": a time needs its year inferred, while a year gives
        // a date at 0:00 with hasTime left false.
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
            // A link line's size only helps to find its name; facts.size stays absent, as it does
            // for directories.
            const LinkLineName link = linkLineName(line.name, sizeOf(line.size));
            facts.rawName = link.name;
            if (!link.certain)
                facts.uncertainLink = line.name;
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
        // 69 becomes 2069 and 70 becomes 1970; a four-digit year is kept as written.
        if (line.year.size() == 2)
            year += year < 70 ? 2000 : 1900;
        // Twelve counts as zero before the half is added: 12 AM gives 0, 12 PM gives 12 and 1 PM
        // gives 13. The pattern also admits hours such as 0 or 13, which leave the date absent;
        // entryOf() then ignores hasTime.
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
        // The pattern admits day 45 or time 99:99, so fields out of range skip the comparison and
        // keep the reference year.
        if (referenceYear_ < 1 || day < 1 || day > 31 || hour > 23 || minute > 59)
            return referenceYear_;
        const std::optional<double> candidate =
            calendar_.displayDate(referenceYear_, month, day, hour, minute);
        // With a reference of 10 January 2024, 12:00, "Jan 11 11:00" is 23 hours ahead and stays
        // in 2024, while "Dec 30 08:00" goes to 2023.
        if (candidate && *candidate > reference_ + secondsPerDay)
            return referenceYear_ - 1;
        return referenceYear_;
    }

    // The lines of a listing mostly name one owner and group: the last
    // account's text is kept.
    class AccountTexts {
    public:
        // The reference holds only until a different account replaces last_, so read() copies the
        // text into its facts.
        const std::string& decoded(std::string_view raw) {
            if (!last_ || raw != last_->first)
                last_.emplace(std::string(raw), unicode::decodeUtf8WithReplacement(raw));
            return last_->second;
        }

    private:
        std::optional<std::pair<std::string, std::string>> last_;
    };

    // Members are initialised in the order declared here, and referenceYear_ is computed from the
    // two before it, so it must stay below them.
    double reference_;
    DisplayCalendar calendar_;
    int referenceYear_;
    // Owner and group have separate caches; a shared one would be replaced twice per line whenever
    // the two differ.
    AccountTexts owners_;
    AccountTexts groups_;
};

RemoteEntry entryOf(LineFacts& facts, FTPFilenameEncoding encoding) {
    Bytes raw = bytesOf(facts.rawName);
    // Throws for bytes that are no acceptable name, including "." and "..", so parseLegacy() drops
    // those directories beforehand.
    std::string name = encoding.display(raw);
    // Happens when a file's digits do not fit 64 bits; links and directories carry no size to
    // check.
    if (facts.kind == EntryKind::file && !facts.size)
        throw TervalaneError(TervalaneError::Case::malformedListing);
    RemoteEntry entry(std::move(name), facts.kind, facts.size, std::nullopt, std::nullopt);
    // The server's bytes are kept only when the display text differs from them, as when Latin-1
    // byte E9 is shown as a two-byte UTF-8 character.
    if (facts.rawName != entry.name())
        entry.wireName = std::move(raw);
    entry.mode = facts.mode;
    // Stays set after parseLegacy() has picked a reading, so the entry remains marked as a guess.
    if (facts.uncertainLink)
        entry.uncertainName = true;
    entry.listingOwner = std::move(facts.owner);
    entry.listingGroup = std::move(facts.group);
    if (facts.date) {
        entry.legacyModifiedDate = Date::fromUnixSeconds(*facts.date);
        entry.legacyModifiedHasTime = facts.hasTime;
    }
    return entry;
}

// A link of uncertain name, named once every other line has had its name, and
// its place in the line order.
struct UncertainLink {
    // Index among all kept lines, certain and uncertain together.
    std::size_t position;
    LineFacts facts;
};

} // namespace

std::vector<RemoteEntry> parseLegacy(std::string_view reply, FTPFilenameEncoding encoding,
                                     Date referenceDate, const icu::TimeZone& displayTimeZone) {
    ListedEntries entries(reply);
    std::vector<UncertainLink> uncertain;
    LegacyParser parser(referenceDate, displayTimeZone);
    forEachLine(reply, [&](std::string_view line) {
        if (line.size() > maximumLineBytes)
            throw TervalaneError(TervalaneError::Case::malformedListing);
        // Skipped only ahead of the first kept line. A held-back link counts as one, so both
        // containers are checked; later on, "total 5" matches neither pattern and fails the reply.
        if (entries.empty() && uncertain.empty() && isTotalLine(line))
            return;
        const LegacyLine matched = matchLegacyLine(line);
        LineFacts facts;
        if (const auto* unixLine = std::get_if<UnixLine>(&matched))
            facts = parser.read(*unixLine);
        else if (const auto* dosLine = std::get_if<DosLine>(&matched))
            facts = parser.read(*dosLine);
        else
            unsupported();
        if (facts.kind == EntryKind::directory && (facts.rawName == "." || facts.rawName == ".."))
            return;
        if (facts.uncertainLink) {
            // The facts keep their views after this callback returns, so the lines must point into
            // bytes that outlive the loop.
            uncertain.push_back({entries.size() + uncertain.size(), std::move(facts)});
            return;
        }
        entries.add(facts.rawName, entryOf(facts, encoding));
    });
    if (uncertain.empty())
        return entries.take();

    // A name another line holds cannot be the link's: the first free reading
    // is taken (none free is a duplicate, as for any other line).
    for (UncertainLink& link : uncertain) {
        for (std::string_view name : possibleLinkNames(*link.facts.uncertainLink))
            if (!entries.contains(name)) {
                link.facts.rawName = name;
                break;
            }
        // Added at once, so the next uncertain link sees this name as taken.
        entries.add(link.facts.rawName, entryOf(link.facts, encoding));
    }
    std::vector<RemoteEntry> added = entries.take();
    // The links were added last, so they start at this index; this relies on take() keeping the
    // order of adding.
    const std::size_t certain = added.size() - uncertain.size();
    std::vector<RemoteEntry> ordered;
    ordered.reserve(added.size());
    // For the lines A, link, B the entries were added as A, B, link and the link has position 1. A
    // goes out first, then the link from index 2, then B.
    for (std::size_t nextCertain = 0, nextUncertain = 0; ordered.size() < added.size();) {
        const bool link =
            nextUncertain < uncertain.size() && uncertain[nextUncertain].position == ordered.size();
        ordered.push_back(std::move(added[link ? certain + nextUncertain++ : nextCertain++]));
    }
    return ordered;
}

} // namespace tervalane::DirectoryListing
