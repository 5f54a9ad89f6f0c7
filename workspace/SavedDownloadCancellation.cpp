/*
 * Reads a saved download and its queue entry and writes the download back as cancelled, all inside
 * one store.perform() call.
 */
#include "workspace/SavedDownloadCancellation.h"

#include "store/StoreFailure.h"

namespace tervalane {

TransferRecord cancelSavedDownload(SiteStore& store, const Uuid& id, const std::string& otherwise) {
    using Record = TransferRecord::State;
    return store.perform([&] {
        std::optional<TransferRecord> saved = store.savedTransfer(id);
        if (!saved)
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        if (saved->state == Record::completed)
            return *saved;
        const std::optional<TransferQueueEntry> entry =
            store.queueEntry({TransferQueueID::Direction::download, id});
        // A missing queue entry counts as not cancelled by the user, so the caller's text is used.
        const bool userCancelled = entry && entry->desired == TransferQueueIntent::cancelled;
        // The state is overwritten next, so commitPending keeps the fact that the download was
        // caught while committing.
        if (saved->state == Record::committing)
            saved->commitPending = true;
        saved->state = Record::cancelled;
        saved->detail =
            userCancelled ? "Cancelled by user. Existing partials are preserved." : otherwise;
        saved->nameConflict = false;
        store.saveTransfer(*saved);
        return *saved;
    });
}

} // namespace tervalane
