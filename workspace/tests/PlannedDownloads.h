#pragma once

#include "testing/ChildProcess.h"
#include "transfer/TransferPreparation.h"
#include "transfer/core/DownloadCapture.h"
#include "transport/CurlTransport.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace tervalane::testing {

// Whether the run of id has ended in state and read its entry back: a queued
// row waits for its retry, the others have logged their end.
inline bool ended(const WorkspaceModel& root, const Uuid& id, DownloadJob::State state) {
    using Row = DownloadJob::State;
    using Action = ConnectionEvent::Action;
    auto job = std::ranges::find(root.jobs(), id, &DownloadJob::id);
    if (job == root.jobs().end() || job->state != state || root.workers().contains(id))
        return false;
    if (state == Row::queued)
        return root.retryArmed(id);
    if (state == Row::completed) {
        auto entry =
            root.transferQueue().entries().find({TransferQueueID::Direction::download, id});
        return entry != root.transferQueue().entries().end() && entry->second.completedAt &&
               !root.trimmingHistory();
    }
    const Action action = state == Row::paused      ? Action::paused
                          : state == Row::cancelled ? Action::cancelled
                                                    : Action::failed;
    return !root.events().empty() && root.events().back().action == action;
}

// A queue workspace whose downloads are planned from a real server's listing
// into folder "downloads" and admitted as a download preparation admits them.
class PlannedDownloadTest : public QueueWorkspaceTest {
protected:
    // Queue writes still on their way when a test ends are let finish.
    ~PlannedDownloadTest() override {
        if (root)
            (void)driver.runUntil([&] { return root->quiescent(); });
    }

    // The saved record of name in parent, queued on connection.
    TransferRecord planned(const Connection& connection, const RemotePath& parent,
                           const std::string& name) {
        const auto entries = CurlTransport().list(parent, connection, *CancellationToken::make());
        const auto entry = std::ranges::find_if(
            entries, [&](const RemoteEntry& listed) { return listed.name() == name; });
        EXPECT_NE(entry, entries.end()) << name;
        TransferRecord record = downloadRecord::capture(*entry, parent, connection, downloads(),
                                                        *CancellationToken::make());
        store().saveTransfer(record);
        driver.finish(root->didAdmit(record, connection, preparation));
        return record;
    }
    std::string downloads() {
        const std::string path = folder.file("downloads");
        std::filesystem::create_directories(path);
        return path;
    }
    std::string downloaded(const TransferRecord& record) {
        return readTextFile(downloads() + "/" + record.file.name());
    }

    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
};

} // namespace tervalane::testing
