#pragma once

#include "store/SiteStore.h"
#include "store/TransferRecord.h"
#include "transfer/DownloadFileCollision.h"
#include "transfer/DownloadFolderCollision.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tervalane {

// Turns a selection of server entries into saved download records: walks it
// depth first, lists each server folder, creates its local folder (0700) and
// plans one record per file under the collision policies. The records are
// saved in batches, each in one store transaction and handed to `admitted`
// before the walk goes on: when the batch is full, before a server folder is
// entered, at the end, and when the walk fails. Nothing local is ever
// replaced or removed, and nothing done is undone when the walk fails:
// records admitted and folders created stay.
class DownloadPlanner {
public:
    // Blocks until the caller has taken the records (the main thread admits
    // them to the queue).
    using Admitted = std::function<void(const std::vector<TransferRecord>&)>;
    // The most records saved and admitted together.
    static constexpr std::size_t batchSize = 100;

    // The selection is level 0.
    static constexpr int deepestLevel = 128;
    // Entries looked at in one call, every level together, skipped ones too.
    static constexpr std::int64_t entryLimit = 100'000;

    DownloadPlanner() = delete;

    // `selection` lies in the server folder `parent` and is planned into the
    // local folder `directory` (an absolute path), in the order given. Blocks
    // on the server, the store and the callback; polls `token` before every
    // entry and after every listing. The first failure ends the walk and is
    // thrown as it came: TervalaneError (listingTooLarge past either limit;
    // unsafeName for a link, an entry of unknown kind, a name that is no
    // safe component or begins ".tervalane-", or a folder entered twice;
    // invalidStage when a local folder is reached through a symbolic link or
    // is no longer the one opened; destinationExists for a taken folder name
    // under "Stop for Review"; localIO; the server's errors), StoreFailure or
    // the callback's exception.
    static void capture(const std::vector<RemoteEntry>& selection, const RemotePath& parent,
                        const std::string& directory, const Connection& connection,
                        SiteStore& store, CancellationToken& token,
                        DownloadFileCollision filePolicy, DownloadFolderCollision folderPolicy,
                        const Admitted& admitted);
};

} // namespace tervalane
