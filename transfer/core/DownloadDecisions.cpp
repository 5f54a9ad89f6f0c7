/*
 * Works out what becomes of a saved download that waits for a decision: another local name,
 * replacement of the local file, or removal of the partial. Each function checks the record's
 * state, looks at the destination folder afresh and returns a changed copy, leaving the given
 * record as it was. The first two change nothing on disk, while discarding renames and removes the
 * partial before its record is returned. Saving the result is left to the caller.
 */
#include "transfer/core/DownloadDecisions.h"

#include "platform/AsciiCase.h"
#include "platform/CanonicalTextSet.h"
#include "platform/FileSystem.h"
#include "store/StoreFailure.h"
#include "transfer/core/DestinationFolder.h"
#include "transport/AsLocalIO.h"
#include "transport/MLSDTimestamp.h"
#include "transport/RemotePath.h"

namespace tervalane::downloadRecord {

namespace {

using State = TransferRecord::State;

// Compared with size(), which counts bytes: 200 letters "é" take 400 bytes in UTF-8 and are
// refused.
constexpr std::size_t longestLocalName = 255;
// Chosen names may not start like this, since the discard name below does and the two could
// collide.
constexpr std::string_view ownPrefix = ".tervalane-";

[[noreturn]] void refuse() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

CanonicalTextSet occupiedNames(const DestinationFolder& folder) {
    CanonicalTextSet occupied;
    for (const std::string& name : folder.names())
        occupied.insert(name);
    return occupied;
}

// The server file's modification time in Unix seconds, when anyone knows it.
std::optional<double> serverDate(const TransferRecord& record) {
    // Modification text that cannot be read as a date falls through to the recorded server time.
    if (record.file.modified())
        if (std::optional<Date> date = DirectoryListing::modificationDate(*record.file.modified()))
            return date->unixSeconds();
    if (record.serverTime && *record.serverTime >= 0)
        return static_cast<double>(*record.serverTime);
    return std::nullopt;
}

// Whether the rule replaces the existing file with the server's; the server
// file is the incoming one. unknownComparison when it cannot tell.
bool replaces(FileReplacementRule rule, const TransferRecord& record, const struct stat& existing) {
    std::optional<Date> serverTime;
    if (std::optional<double> server = serverDate(record))
        serverTime = Date::fromUnixSeconds(*server);
    const Date localTime = Date::fromUnixSeconds(static_cast<double>(existing.st_mtim.tv_sec) +
                                                 existing.st_mtim.tv_nsec / 1'000'000'000.0);
    // The order counts: the incoming size comes before the existing one, and likewise for the
    // times.
    return permits(rule, record.file.size(), std::int64_t{existing.st_size}, serverTime, localTime);
}

// A name holds the record's own partial when it is, itself, a regular file
// with the stage's identity and no other name.
bool isOwnPartial(const DestinationFolder& folder, const struct stat& status,
                  const TransferRecord::Stage& stage) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && folder.holdsStage(status, stage);
}

} // namespace

TransferRecord resolvingConflict(const TransferRecord& record,
                                 const std::optional<std::string>& rename) {
    // Only a failed record with an open name conflict qualifies, and not while a commit is
    // pending.
    if (!record.nameConflict.value_or(false) || record.state != State::failed ||
        record.commitPending.value_or(false))
        refuse();
    const DestinationFolder folder(record.destination);
    const CanonicalTextSet occupied = occupiedNames(folder);
    const std::string name =
        rename ? *rename : RemotePath::availableCopyName(record.file.name(), occupied);
    RemotePath::validate(name);
    // A given name and a generated one pass the same checks, so a copy name that grew too long is
    // refused as well.
    if (name.size() > longestLocalName || name.starts_with(ownPrefix) || occupied.contains(name))
        fail(TervalaneError::Case::destinationExists);

    TransferRecord resolved = record;
    resolved.localName = name;
    resolved.nameConflict = false;
    resolved.commitPending = false;
    // The new name is free, so an earlier approval to replace a file no longer applies.
    resolved.replacement.reset();
    resolved.state = State::paused;
    resolved.detail = "Ready to download as " + name;
    return resolved;
}

TransferRecord approvingReplacement(const TransferRecord& record, FileReplacementRule rule,
                                    const std::optional<FileIdentity>& reviewed) {
    // Two moments allow a decision: a queued record with a reviewed file, or a failed one with a
    // name conflict. A queued record without a reviewed identity is refused.
    const bool awaitsDecision =
        (reviewed && record.state == State::queued) ||
        (record.state == State::failed && record.nameConflict.value_or(false));
    if (record.commitPending.value_or(false) || !awaitsDecision)
        refuse();
    const DestinationFolder folder(record.destination);
    std::optional<struct stat> existing;
    try {
        existing = folder.status(record.effectiveLocalName());
    } catch (const TervalaneError&) {
        // A failed look is treated like a missing file and ends in changedSource below.
        existing.reset();
    }
    if (!existing || !S_ISREG(existing->st_mode) ||
        (reviewed && FileIdentity::of(*existing) != *reviewed))
        fail(TervalaneError::Case::changedSource);

    TransferRecord decided = record;
    decided.nameConflict = false;
    // The rule keeps the local file, so the download ends as cancelled, with no backup name
    // chosen.
    if (!replaces(rule, record, *existing)) {
        decided.state = State::cancelled;
        decided.detail = "Kept the local file under the selected comparison rule.";
        return decided;
    }
    const FileIdentity identity = FileIdentity::of(*existing);
    const std::string backup =
        RemotePath::availableCopyName(record.effectiveLocalName(), occupiedNames(folder));
    // Identity, size and time pin down the file that was approved, so that a different one under
    // the same name can be told apart later.
    decided.replacement = TransferRecord::Replacement{
        identity.device,           identity.inode, existing->st_size, existing->st_mtim.tv_sec,
        existing->st_mtim.tv_nsec, backup};
    // A decision made up front leaves the record queued; one made after a conflict leaves it
    // paused.
    decided.state = reviewed ? State::queued : State::paused;
    decided.detail = "The existing file will be preserved as " + backup;
    return decided;
}

// Moves the partial to a discard name, checks it again there and only then removes it. The second
// check matters because the name could come to hold another file between the first check and the
// rename.
TransferRecord discardingPartial(const TransferRecord& record) {
    const bool atRest = record.state == State::paused || record.state == State::cancelled ||
                        record.state == State::failed;
    if (!record.stage || record.commitPending.value_or(false) || !atRest)
        refuse();
    const TransferRecord::Stage& stage = *record.stage;
    const DestinationFolder folder(record.destination);
    const std::string partial = record.stageName();
    // Always the id, so the name is found again whichever generation was discarded.
    const std::string discard = ".tervalane-discard-" + ascii::lowercased(record.id.text());

    bool moved = false;
    // A discard name that already exists may be left from an attempt that stopped after its
    // rename, so the move is passed over and the removal goes on from there.
    if (!folder.status(discard)) {
        if (std::optional<struct stat> found = folder.status(partial)) {
            if (!isOwnPartial(folder, *found, stage))
                fail(TervalaneError::Case::invalidStage);
            asLocalIO([&] { platform::renameNoReplaceAt(folder.descriptor(), partial, discard); });
            moved = true;
        }
    }
    if (std::optional<struct stat> found = folder.status(discard)) {
        if (!isOwnPartial(folder, *found, stage)) {
            // Only a file moved by this call goes back; one found under the discard name stays
            // where it was.
            if (moved) {
                try {
                    platform::renameNoReplaceAt(folder.descriptor(), discard, partial);
                } catch (const std::system_error&) {
                    // The file stays under the discard name; the error below says why.
                }
            }
            fail(TervalaneError::Case::invalidStage);
        }
        asLocalIO([&] { platform::unlinkAt(folder.descriptor(), discard); });
    }
    // Reached even when neither name exists, so a partial that is already gone still lets the
    // record be discarded.
    folder.sync();

    TransferRecord discarded = record;
    discarded.state = State::cancelled;
    // Without its stage the record no longer claims a partial, and a second discard is refused.
    discarded.stage.reset();
    discarded.replacement.reset();
    discarded.nameConflict = false;
    discarded.detail = "Discarded the partial download.";
    return discarded;
}

} // namespace tervalane::downloadRecord
