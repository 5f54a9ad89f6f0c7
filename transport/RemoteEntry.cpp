/*
 * Derives an entry's identity, path and dates from its stored fields at each call, with nothing
 * cached. Equality builds on id(), and hasSamePresentation builds on equality, so a change to the
 * identity reaches both.
 */
#include "transport/RemoteEntry.h"

#include "platform/Base64.h"
#include "transport/MLSDTimestamp.h"
#include "transport/TervalaneError.h"

namespace tervalane {

RemoteEntry::RemoteEntry(std::string name, EntryKind kind, std::optional<std::int64_t> size,
                         std::optional<std::string> modified, std::optional<std::string> unique)
    : name_(std::move(name)), kind_(kind), size_(size), modified_(std::move(modified)),
      unique_(std::move(unique)) {}

std::string RemoteEntry::id() const {
    // An entry without wireName and one whose wireName holds the same bytes as its name get the
    // same id.
    return base64::encode(wireName ? *wireName : bytesOf(name_));
}

RemotePath RemoteEntry::pathIn(const RemotePath& folder) const {
    // An absent flag counts as certain; the check comes before any path is built.
    if (uncertainName.value_or(false))
        throw TervalaneError(TervalaneError::Case::unsafeName);
    return folder.appending(name_);
}

std::optional<Date> RemoteEntry::modifiedDate() const {
    return modified_ ? DirectoryListing::modificationDate(*modified_) : std::nullopt;
}

std::optional<double> RemoteEntry::modifiedPrecision() const {
    return modified_ ? DirectoryListing::modificationPrecision(*modified_) : std::nullopt;
}

std::optional<Date> RemoteEntry::displayModifiedDate() const {
    const std::optional<Date> date = modifiedDate();
    // An invalid MLSD time also falls back to the LIST date, not just a missing one.
    return date ? date : legacyModifiedDate;
}

bool operator==(const RemoteEntry& a, const RemoteEntry& b) {
    // The cheap fields come first, so the two Base64 strings are built just when all of them
    // match.
    return a.kind_ == b.kind_ && a.size_ == b.size_ && a.modified_ == b.modified_ &&
           a.unique_ == b.unique_ && a.id() == b.id();
}

bool RemoteEntry::hasSamePresentation(const RemoteEntry& other) const {
    return *this == other && name_ == other.name_ && mode == other.mode &&
           namesOnly == other.namesOnly && listingOwner == other.listingOwner &&
           listingGroup == other.listingGroup && legacyModifiedDate == other.legacyModifiedDate &&
           legacyModifiedHasTime == other.legacyModifiedHasTime &&
           uncertainName == other.uncertainName;
}

} // namespace tervalane
