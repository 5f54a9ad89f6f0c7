/*
 * Loads the saved record and its queue entry, settles the end state from both, and returns the
 * record as it now stands in the store.
 */
#include "workspace/SavedDownloadStop.h"

#include "store/StoreFailure.h"
#include "workspace/DownloadStopTexts.h"

namespace tervalane {

TransferRecord stopSavedDownload(SiteStore& store, const Uuid& id, bool pause,
                                 const std::string& detail) {
    using Record = TransferRecord::State;
    return store.perform([&] {
        std::optional<TransferRecord> saved = store.savedTransfer(id);
        if (!saved)
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        if (saved->state == Record::completed)
            return *saved;
        // The entry may be absent, and then pause alone decides. With pause true but a cancelled
        // entry, the record ends cancelled and the caller's detail gives way to the fixed text.
        const std::optional<TransferQueueEntry> entry =
            store.queueEntry({TransferQueueID::Direction::download, id});
        const bool cancelled = entry && entry->desired == TransferQueueIntent::cancelled;
        // Tested before the next assignment overwrites the state, which would lose the commit.
        if (saved->state == Record::committing)
            saved->commitPending = true;
        saved->state = cancelled || !pause ? Record::cancelled : Record::paused;
        saved->detail = cancelled ? downloadStopText::cancelled : detail;
        saved->nameConflict = false;
        store.saveTransfer(*saved);
        return *saved;
    });
}

} // namespace tervalane
