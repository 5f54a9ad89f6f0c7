/*
 * Makes the list's entries out of transfer rows and tells whether a payload still looks like the
 * copy held in an existing row. A showsSame that answers true lets a rebuild keep the old entry,
 * so each overload has to compare every field that the row's text, state or order is drawn from;
 * one left out would leave stale text on screen.
 */
#include "ui/transfers/TransferListEntry.h"

#include "ui/transfers/TransferPopoverRows.h"

namespace tervalane {

namespace {

// Just the target of a recovery is compared; a change elsewhere in it does not remake the row.
std::optional<std::string> recoveryTarget(const UploadBatch& batch) {
    if (!batch.recovery)
        return std::nullopt;
    return batch.recovery->remote.target();
}

// Not a number never equals itself: such a rate reads as changed.
bool sameProgress(const std::optional<UploadProgress>& a, const std::optional<UploadProgress>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Presence is equal by now, so an empty a means that both are empty and there is nothing more
    // to compare.
    return !a || (a->bytes() == b->bytes() && a->total() == b->total() &&
                  a->bytesPerSecond() == b->bytesPerSecond());
}

} // namespace

// The row is the first member, so it is moved in first and the other members read from it, not
// from the emptied argument. The created function needs its namespace because the member of that
// name hides it.
TransferListEntry::TransferListEntry(TransferRow made)
    : row(std::move(made)), id(row.id()), state(row.state()), order(row.order()),
      queueID(queueIdentity(row)), created(tervalane::created(row)),
      name(QString::fromStdString(row.name())), activity(QString::fromStdString(row.activity())),
      detail(QString::fromStdString(row.detail())), bytes(row.bytes()) {}

bool showsSame(const TransferRow& row, const DownloadJob& job) {
    // Gives null when the row holds another kind of payload, which counts as changed.
    const auto* copy = std::get_if<DownloadJob>(&row.payload());
    if (!copy)
        return false;
    const TransferRecord& a = copy->record;
    const TransferRecord& b = job.record;
    return copy->state == job.state && copy->received == job.received &&
           copy->bytesPerSecond == job.bytesPerSecond && a.id == b.id && a.created == b.created &&
           a.file.size() == b.file.size() && a.file.name() == b.file.name() &&
           a.localName == b.localName && a.detail == b.detail &&
           a.retainedBackupPaths == b.retainedBackupPaths;
}

bool showsSame(const TransferRow& row, const FinderDownload& download) {
    const auto* copy = std::get_if<FinderDownload>(&row.payload());
    return copy && copy->state == download.state && copy->received == download.received &&
           copy->bytesPerSecond == download.bytesPerSecond && copy->id == download.id &&
           copy->created == download.created && copy->totalBytes == download.totalBytes &&
           copy->name == download.name && copy->detail == download.detail;
}

bool showsSame(const TransferRow& row, const UploadBatch& batch) {
    const auto* copy = std::get_if<UploadBatch>(&row.payload());
    return copy && copy->state == batch.state && sameProgress(copy->progress, batch.progress) &&
           copy->id == batch.id && copy->created == batch.created &&
           copy->activeName == batch.activeName && copy->directory == batch.directory &&
           copy->details == batch.details && recoveryTarget(*copy) == recoveryTarget(batch);
}

bool showsSame(const TransferRow& row, const DownloadPreparationNotice& notice) {
    const auto* copy = std::get_if<DownloadPreparationNotice>(&row.payload());
    return copy && copy->state == notice.state && copy->id == notice.id &&
           copy->created == notice.created && copy->name == notice.name &&
           copy->detail == notice.detail;
}

} // namespace tervalane
