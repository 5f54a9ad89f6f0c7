/*
 * Builds the row entries from the workspace's four lists and reuses the last run's pointers for
 * rows that show the same. One position counts across all four lists; each item is first compared
 * with the previous entry at its position, and the first mismatch fills an id map for finding
 * moved rows. The result becomes the previous gathering only at the end, as the whole run reads
 * the old one.
 */
#include "ui/transfers/TransferRowGathering.h"

#include "workspace/WorkspaceModel.h"

#include <memory>

namespace tervalane {

namespace {

// A download job keeps its id inside its record. Overload resolution prefers this function to the
// template, so gatherList can treat the lists alike.
const Uuid& payloadID(const DownloadJob& job) {
    return job.record.id;
}
template <class T> const Uuid& payloadID(const T& item) {
    return item.id;
}

} // namespace

std::vector<TransferListEntryPointer> TransferRowGathering::gather(const WorkspaceModel& model) {
    std::vector<TransferListEntryPointer> rows;
    rows.reserve(model.jobs().size() + model.finderDownloads().size() + model.uploads().size() +
                 model.downloadPreparationNotices().size());
    position_ = 0;
    byID_.clear();
    replaced_.clear();
    // Only ever cleared during a run: by a new id, a changed sort key or a different number of
    // rows.
    keysKept_ = true;
    gatherList(model.jobs(), rows);
    gatherList(model.finderDownloads(), rows);
    gatherList(model.uploads(), rows);
    gatherList(model.downloadPreparationNotices(), rows);
    // Rows added elsewhere (or gone) change the number when none is new.
    if (rows.size() != previous_.size())
        keysKept_ = false;
    previous_ = rows;
    return rows;
}

void TransferRowGathering::replace(const TransferListEntryPointer& previous,
                                   TransferListEntryPointer made) {
    if (made->state != previous->state || made->created != previous->created)
        keysKept_ = false;
    // The old entry is noted by bare address, which does not keep it alive.
    replaced_.emplace_back(previous.get(), made);
}

template <class T>
void TransferRowGathering::gatherList(const std::vector<T>& items,
                                      std::vector<TransferListEntryPointer>& into) {
    for (const T& item : items) {
        const std::size_t position = position_++;
        if (position < previous_.size() && previous_[position]->id == payloadID(item)) {
            const TransferListEntryPointer& before = previous_[position];
            if (showsSame(before->row, item)) {
                into.push_back(before);
            } else {
                auto made = std::make_shared<const TransferListEntry>(
                    TransferRow(TransferRow::Payload(std::in_place_type<T>, item)));
                replace(before, made);
                into.push_back(std::move(made));
            }
            continue;
        }
        // With A, B before and N, A, B now, N misses at position 0 and fills the map. N is new,
        // while A and B are found by id and reused.
        if (byID_.empty())
            for (const TransferListEntryPointer& entry : previous_)
                byID_.emplace(entry->id, entry);
        const auto found = byID_.find(payloadID(item));
        if (found != byID_.end() && showsSame(found->second->row, item)) {
            into.push_back(found->second);
            continue;
        }
        auto made = std::make_shared<const TransferListEntry>(
            TransferRow(TransferRow::Payload(std::in_place_type<T>, item)));
        if (found != byID_.end())
            replace(found->second, made);
        else
            keysKept_ = false;
        into.push_back(std::move(made));
    }
}

} // namespace tervalane
