/*
 * Gives queue tests a workspace whose store is wrapped in a HeldQueueStore, with helpers to seed
 * saved rows and look up the restored jobs and uploads. A test calls open(), fills the store with
 * writeEntry() or putUpload(), then calls restore() to make the workspace read them. The helpers
 * go through root, so open() must come first.
 */
#pragma once

#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "workspace/tests/HeldQueueStore.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tervalane::testing {

inline TransferQueueID downloadKey(const Uuid& id) {
    return {TransferQueueID::Direction::download, id};
}

inline TransferQueueID uploadKey(const Uuid& id) {
    return {TransferQueueID::Direction::upload, id};
}

// Days are fixed spans of 86,400 seconds, without regard to clock changes; 0.5 gives a date 43,200
// seconds earlier.
inline Date daysBefore(Date date, double days) {
    return Date::fromSecondsSinceReferenceDate(date.secondsSinceReferenceDate() - days * 86'400);
}

// A root workspace whose queue writes pass through a HeldQueueStore over its
// real store, filled by the store's own calls before the restore reads it.
class QueueWorkspaceTest : public WorkspaceTest {
protected:
    WorkspaceModel& open(TimerSource& timers = TimerSource::system()) {
        root = std::make_unique<WorkspaceModel>(
            nullptr, folder.file("workspace"), timers, [this](std::shared_ptr<SiteStore> store) {
                // The fixture keeps a share of the wrapper so that a test can reach the same
                // object the workspace writes through.
                queueStore = std::make_shared<HeldQueueStore>(std::move(store));
                return queueStore;
            });
        return *root;
    }
    // A later run of the application on the same workspace.
    WorkspaceModel& reopen(TimerSource& timers = TimerSource::system()) {
        // The old workspace and the fixture's share of its store are let go before the same folder
        // is opened again.
        root.reset();
        queueStore.reset();
        return open(timers);
    }
    SiteStore& store() { return *root->store(); }
    void restore() { driver.finish(root->restoreQueue()); }

    void writeEntry(const TransferQueueID& key, TransferQueueIntent desired,
                    std::optional<std::string> issue = std::nullopt,
                    std::optional<Date> completedAt = std::nullopt) {
        TransferQueueEntry entry;
        entry.key = key;
        entry.desired = desired;
        entry.issue = std::move(issue);
        entry.completedAt = completedAt;
        store().writeWork({SiteStore::queueRow(entry)});
    }
    void putUpload(const Uuid& recordID, const nlohmann::ordered_json& batch) {
        store().put(recordKind::upload, recordID.text(), bytesOf(batch.dump()));
    }

    // Null when no such job is listed. The pointer refers into the workspace's own list, so look
    // it up again after anything that may change that list.
    const DownloadJob* job(const Uuid& id) const {
        auto found = std::ranges::find(root->jobs(), id, &DownloadJob::id);
        return found == root->jobs().end() ? nullptr : &*found;
    }
    const UploadBatch* upload(const Uuid& id) const {
        auto found = std::ranges::find(root->uploads(), id, &UploadBatch::id);
        return found == root->uploads().end() ? nullptr : &*found;
    }

    std::shared_ptr<HeldQueueStore> queueStore;
};

} // namespace tervalane::testing
