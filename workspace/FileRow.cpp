/*
 * Holds a browser row's equality and the texts and sort keys derived from its values. Owner, group
 * and mode come from the local fields first and from the server entry when those are absent, so
 * one row type serves both panes. A missing value becomes a dash in a text and a lowest value in a
 * sort key.
 */
#include "workspace/FileRow.h"

#include <limits>

namespace tervalane {

namespace {

constexpr const char* unknownValue = "—";

// An absent entry matches only another absent one; two present entries are compared through
// hasSamePresentation, not by full equality.
bool samePresentation(const std::optional<RemoteEntry>& a, const std::optional<RemoteEntry>& b) {
    if (!a || !b)
        return !a && !b;
    return a->hasSamePresentation(*b);
}

} // namespace

FileRow::FileRow(std::string id, std::string name, EntryKind kind, std::optional<std::int64_t> size,
                 std::optional<Date> modified)
    : id_(std::move(id)), name_(std::move(name)), kind_(kind), size_(size), modified_(modified) {}

bool operator==(const FileRow& a, const FileRow& b) {
    return a.id_ == b.id_ && a.name_ == b.name_ && a.kind_ == b.kind_ && a.size_ == b.size_ &&
           a.modified_ == b.modified_ && a.identity == b.identity && a.localURL == b.localURL &&
           a.created == b.created && a.localMode == b.localMode && a.localOwner == b.localOwner &&
           a.localGroup == b.localGroup && samePresentation(a.remoteEntry, b.remoteEntry);
}

std::string FileRow::ownerText() const {
    if (localOwner)
        return *localOwner;
    if (remoteEntry && remoteEntry->listingOwner)
        return *remoteEntry->listingOwner;
    return unknownValue;
}

std::string FileRow::groupText() const {
    if (localGroup)
        return *localGroup;
    if (remoteEntry && remoteEntry->listingGroup)
        return *remoteEntry->listingGroup;
    return unknownValue;
}

std::string FileRow::permissionText() const {
    std::optional<std::int64_t> mode = localMode;
    if (!mode && remoteEntry)
        mode = remoteEntry->mode;
    if (!mode)
        return unknownValue;
    constexpr char pattern[] = "rwxrwxrwx";
    std::string text(9, '-');
    // Position 0 tests bit 8, the owner's read, and position 8 tests bit 0, execute for others:
    // 0640 gives rw-r-----.
    for (int position = 0; position < 9; ++position)
        if (*mode & (std::int64_t{1} << (8 - position)))
            text[position] = pattern[position];
    // Must run after the nine plain bits are filled in, because it reads the x it replaces: 04755
    // gives rwsr-xr-x, but 04644 gives rwSr--r--.
    const auto special = [&](std::int64_t bit, int position, char executable, char plain) {
        if (*mode & bit)
            text[position] = text[position] == 'x' ? executable : plain;
    };
    special(04000, 2, 's', 'S');
    special(02000, 5, 's', 'S');
    special(01000, 8, 't', 'T');
    return text;
}

std::int64_t FileRow::sizeSortKey() const {
    return size_.value_or(-1);
}

Date FileRow::dateSortKey() const {
    // lowest() and not min(), which for a double is the smallest positive value and would sort
    // undated rows after dates before the reference date.
    return modified_.value_or(
        Date::fromSecondsSinceReferenceDate(std::numeric_limits<double>::lowest()));
}

} // namespace tervalane
