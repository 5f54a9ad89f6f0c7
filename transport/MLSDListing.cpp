/*
 * Turns MLSD and MLST facts into RemoteEntry values. Both parsers send a line through factsOf,
 * which checks its length and grammar and requires a type, and then through entryOf, which
 * converts the facts. parseMLSD takes the name from the line and collects entries in
 * ListedEntries, while parseMLSTEntry gets the name from its caller. A malformed line throws and
 * so ends the whole parse, with no partial result.
 */
#include "transport/DirectoryListing.h"
#include "transport/ListedEntries.h"
#include "transport/ListingLines.h"
#include "transport/MLSDFacts.h"
#include "transport/MLSDTimestamp.h"

#include <charconv>
#include <string>

namespace tervalane::DirectoryListing {

namespace {

[[noreturn]] void malformed() {
    throw TervalaneError(TervalaneError::Case::malformedListing);
}

EntryKind kindOf(std::string_view type) {
    if (equalsIgnoringCase(type, "dir"))
        return EntryKind::directory;
    if (equalsIgnoringCase(type, "file"))
        return EntryKind::file;
    // The value may carry the link target after a colon.
    constexpr std::string_view link = "os.unix=slink";
    // Taking the prefix is fine for a shorter type too: substr cuts at the end of the text, and
    // the length check then fails.
    if (equalsIgnoringCase(type.substr(0, link.size()), link))
        return EntryKind::symbolicLink;
    // An unfamiliar type still gives an entry, so one such item does not cost the user the
    // listing.
    return EntryKind::unknown;
}

// Digits only: from_chars alone would also take a leading minus sign.
std::int64_t sizeOf(std::string_view value) {
    if (value.empty())
        malformed();
    for (char c : value)
        if (c < '0' || c > '9')
            malformed();
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    // With digits alone, the error left to catch is overflow: 9223372036854775808 is one more than
    // the type holds and is refused.
    if (error != std::errc() || end != value.data() + value.size())
        malformed();
    return size;
}

// Three or four octal digits; anything else is no mode rather than an error.
std::optional<std::int64_t> modeOf(std::string_view value) {
    if (value.size() != 3 && value.size() != 4)
        return std::nullopt;
    std::int64_t mode = 0;
    for (char c : value) {
        if (c < '0' || c > '7')
            return std::nullopt;
        // Each digit shifts the earlier ones by three bits: "755" goes 7, 61, 493, which is octal
        // 0755.
        mode = mode * 8 + (c - '0');
    }
    return mode;
}

std::optional<std::string> textOf(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    // The copy lets the entry outlive the reply that the view points into.
    return std::string(*value);
}

} // namespace

namespace {

// The entry the facts describe under the raw name.
RemoteEntry entryOf(const MLSDFacts& facts, EntryKind kind, std::string_view rawName,
                    FTPFilenameEncoding encoding) {
    Bytes raw = bytesOf(rawName);
    std::string name = encoding.display(raw);
    std::optional<std::int64_t> size;
    if (facts.size)
        size = sizeOf(*facts.size);
    // A bad time fails the parse, as a bad size does, whereas a bad mode below is just left out.
    if (facts.modify && !validTimestamp(*facts.modify))
        malformed();

    RemoteEntry entry(std::move(name), kind, size, textOf(facts.modify), textOf(facts.unique));
    if (facts.unixMode)
        entry.mode = modeOf(*facts.unixMode);
    // The owner's name fact wins over the plain owner fact, and the group follows the same rule.
    entry.listingOwner = textOf(facts.unixOwnerName ? facts.unixOwnerName : facts.unixOwner);
    entry.listingGroup = textOf(facts.unixGroupName ? facts.unixGroupName : facts.unixGroup);
    // The raw bytes are stored just when the display name differs from them, because id() falls
    // back to the name's own bytes when wireName is absent.
    if (rawName != entry.name())
        entry.wireName = std::move(raw);
    return entry;
}

// The facts before the line's first space, with a type.
MLSDFacts factsOf(std::string_view line, std::size_t space) {
    // A space at 0 means that the line has no facts at all.
    if (line.size() > maximumLineBytes || space == std::string_view::npos || space == 0)
        malformed();
    const std::optional<MLSDFacts> facts = readFacts(line.substr(0, space));
    if (!facts || !facts->type)
        malformed();
    return *facts;
}

} // namespace

std::vector<RemoteEntry> parseMLSD(std::string_view listing, FTPFilenameEncoding encoding) {
    ListedEntries entries(listing);
    forEachLine(listing, [&](std::string_view line) {
        // The first space ends the facts; later ones belong to the name, so "type=file; a b" names
        // " a b" minus nothing but that first space: "a b".
        const std::size_t space = line.find(' ');
        const MLSDFacts facts = factsOf(line, space);
        const std::string_view type = *facts.type;
        // The listed folder and its parent are not items in it. Their lines are skipped after
        // factsOf, so they must still be well formed.
        if (equalsIgnoringCase(type, "cdir") || equalsIgnoringCase(type, "pdir"))
            return;
        // This relies on factsOf having thrown for a line without a space; otherwise space + 1
        // would wrap to 0 and the whole line would become the name.
        const std::string_view rawName = line.substr(space + 1);
        entries.add(rawName, entryOf(facts, kindOf(type), rawName, encoding));
    });
    return entries.take();
}

RemoteEntry parseMLSTEntry(std::string_view line, std::string_view rawName,
                           FTPFilenameEncoding encoding) {
    const MLSDFacts facts = factsOf(line, line.find(' '));
    // A folder asked about itself may call itself the current one; its
    // parent's listing says "dir".
    const std::string_view type = *facts.type;
    // A "pdir" type gets no such treatment here and comes out as unknown.
    const EntryKind kind = equalsIgnoringCase(type, "cdir") ? EntryKind::directory : kindOf(type);
    return entryOf(facts, kind, rawName, encoding);
}

} // namespace tervalane::DirectoryListing
