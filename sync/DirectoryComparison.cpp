/*
 * Pairs a local and a remote directory listing by exact name and says for each name how the two
 * sides differ. compare() indexes both lists, collects each name once, marks names that would
 * clash on a case-insensitive volume and has classified() judge the others, with byDate() deciding
 * between files of equal size. The rows are then sorted for display; they hold copies, while the
 * indexes point into the caller's lists only during the call. Apart from that, one table
 * translates differences to titles and back.
 */
#include "sync/DirectoryComparison.h"

#include "platform/Unicode.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace tervalane::DirectoryComparison {

namespace {

// Read in both directions, so the texts must stay distinct: differenceFromTitle() takes the first
// match. A difference without an entry gets "Needs review", which reads back as unknown.
constexpr std::array<std::pair<Difference, std::string_view>, 9> titles = {{
    {Difference::localOnly, "Only on this computer"},
    {Difference::remoteOnly, "Only on server"},
    {Difference::type, "Different kinds"},
    {Difference::size, "Different sizes"},
    {Difference::time, "Different dates"},
    {Difference::metadata, "Metadata matches"},
    {Difference::folders, "Folder on both"},
    {Difference::unknown, "Needs review"},
    {Difference::collision, "Ambiguous local name"},
}};

using Index = std::unordered_map<std::string, const Item*>;

// The pointers lead into the given vector, so it must outlive the index and stay unchanged.
Index indexed(const std::vector<Item>& items) {
    Index index;
    index.reserve(items.size());
    for (const Item& item : items) {
        RemotePath::validate(item.name);
        // emplace() keeps the first entry and reports a repeated name, which makes the whole
        // listing malformed because pairing by name would be ambiguous.
        if (!index.emplace(item.name, &item).second)
            throw TervalaneError(TervalaneError::Case::malformedListing);
    }
    return index;
}

// NaN, infinity, zero and negative values count as no precision at all.
bool usablePrecision(const std::optional<double>& precision) {
    return precision && std::isfinite(*precision) && *precision > 0;
}

// Two files of equal size: their dates agree when less than the coarser
// side's precision apart.
Difference byDate(const Item& local, const Item& remote) {
    if (!local.modified || !remote.modified || !usablePrecision(local.modifiedPrecision) ||
        !usablePrecision(remote.modifiedPrecision))
        return Difference::unknown;
    const double localSeconds = local.modified->secondsSinceReferenceDate();
    const double remoteSeconds = remote.modified->secondsSinceReferenceDate();
    // Without this check two infinite dates would count as equal, and a NaN would be reported as a
    // different date.
    if (!std::isfinite(localSeconds) || !std::isfinite(remoteSeconds))
        return Difference::unknown;
    // With precisions of 1 and 60 seconds the tolerance is 60: dates of 100 and 159 agree, while
    // 100 and 160 differ because the comparison is strict.
    const double tolerance = std::max(*local.modifiedPrecision, *remote.modifiedPrecision);
    // Equality is tested by itself because adding a small tolerance to a very large number can be
    // lost in rounding, and then even equal dates would fail the second test.
    if (localSeconds == remoteSeconds ||
        (localSeconds < remoteSeconds + tolerance && remoteSeconds < localSeconds + tolerance))
        return Difference::metadata;
    return Difference::time;
}

// At least one item must be given, since with two nulls the single-item branch would dereference
// null. For pairs the order matters: kind first, then size, and the date only when the sizes are
// equal.
Difference classified(const Item* local, const Item* remote) {
    if (local && remote) {
        if (local->kind != remote->kind)
            return Difference::type;
        if (local->kind == EntryKind::directory)
            return Difference::folders;
        if (local->kind == EntryKind::file && local->size && remote->size)
            return *local->size != *remote->size ? Difference::size : byDate(*local, *remote);
        // Reached by files with a size missing on either side and by pairs of links or unknown
        // entries: there is too little to call them equal or different.
        return Difference::unknown;
    }
    const Item& only = local ? *local : *remote;
    // A link or unknown entry on one side is not reported as present only there.
    if (only.kind == EntryKind::symbolicLink || only.kind == EntryKind::unknown)
        return Difference::unknown;
    return local ? Difference::localOnly : Difference::remoteOnly;
}

// char may be signed, and then bytes from 0x80 up would sort before ASCII without the casts.
bool bytesBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

std::string_view title(Difference difference) {
    for (const auto& [candidate, text] : titles)
        if (candidate == difference)
            return text;
    return "Needs review";
}

std::optional<Difference> differenceFromTitle(std::string_view title) {
    for (const auto& [difference, text] : titles)
        if (text == title)
            return difference;
    return std::nullopt;
}

const std::string& Row::name() const {
    // The function returns a reference, so a row without items needs an empty string that outlives
    // the call.
    static const std::string none;
    return local ? local->name : remote ? remote->name : none;
}

std::vector<Row> compare(const std::vector<Item>& local, const std::vector<Item>& remote) {
    // Both listings are checked before any row is built, so a repeated name throws without a
    // partial result.
    const Index localIndex = indexed(local);
    const Index remoteIndex = indexed(remote);

    // Local names come first, then the remote names not among them. Neither list repeats a name,
    // so each key occurs once.
    std::vector<std::string> keys;
    keys.reserve(localIndex.size() + remoteIndex.size());
    for (const Item& item : local)
        keys.push_back(item.name);
    for (const Item& item : remote)
        if (!localIndex.contains(item.name))
            keys.push_back(item.name);

    // Names that differ only in case or composition would name one file on
    // a case- and normalisation-insensitive volume, so none of them is paired.
    std::unordered_map<std::string, std::size_t> folded;
    // Runs parallel to keys: the same index gives a name and its folded form in the loop below.
    std::vector<std::string> foldedKeys;
    foldedKeys.reserve(keys.size());
    // "Readme" on one side and "README" on the other both fold to "readme", which counts 2 and
    // makes both rows collisions. "notes" on both sides is a single key, counts 1 and is paired.
    for (const std::string& key : keys) {
        foldedKeys.push_back(unicode::lowercased(unicode::nfc(key)));
        ++folded[foldedKeys.back()];
    }

    std::vector<Row> rows;
    rows.reserve(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        // Each key came from one of the lists, so at least one lookup succeeds, as classified()
        // requires.
        const auto inLocal = localIndex.find(keys[index]);
        const auto inRemote = remoteIndex.find(keys[index]);
        const Item* localItem = inLocal == localIndex.end() ? nullptr : inLocal->second;
        const Item* remoteItem = inRemote == remoteIndex.end() ? nullptr : inRemote->second;
        Row row{keys[index], std::nullopt, std::nullopt, Difference::unknown};
        if (localItem)
            row.local = *localItem;
        if (remoteItem)
            row.remote = *remoteItem;
        // A collision overrides any comparison, but the row still carries the items that were
        // found.
        row.difference = folded[foldedKeys[index]] > 1 ? Difference::collision
                                                       : classified(localItem, remoteItem);
        rows.push_back(std::move(row));
    }

    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Names that the localized comparison treats as equal are ordered by the bytes of their
        // ids. The ids are distinct, so the result does not depend on the order of the input.
        const int order = unicode::localizedStandardCompare(a.name(), b.name());
        return order != 0 ? order < 0 : bytesBefore(a.id, b.id);
    });
    return rows;
}

} // namespace tervalane::DirectoryComparison
