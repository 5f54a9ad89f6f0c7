#pragma once

#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "transfer/TransferPreparation.h"
#include "workspace/WorkspaceModel.h"

#include <fstream>
#include <memory>
#include <string>

namespace tervalane::testing {

// A download of a.txt into folder that stopped for review: the folder holds
// an a.txt of its own. Saved in the workspace's store and admitted as the
// planner admits a record it saved that way.
inline QCoro::Task<> admitConflict(WorkspaceModel& workspace, const std::string& folder,
                                   TransferRecord& record) {
    std::ofstream(folder + "/a.txt") << "the local a\n";
    record = downloadRecord(Uuid::random(), TransferRecord::State::failed);
    record.file = RemoteEntry("a.txt", EntryKind::file, 12, "20240102030405");
    record.destination = FolderGrant::create(folder);
    record.nameConflict = true;
    record.detail = "A file with that name already exists. No file was replaced.";
    workspace.store()->saveTransfer(record);
    co_await workspace.didAdmit(
        record, ftpConnection(),
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt));
}

} // namespace tervalane::testing
