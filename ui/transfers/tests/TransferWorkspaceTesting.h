#pragma once

#include "testing/ManualTimerSource.h"
#include "ui/transfers/tests/TransferLocale.h"
#include "ui/transfers/tests/TransferRowTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <algorithm>
#include <functional>
#include <string>

namespace tervalane::testing {

// A root workspace on a real store with its queue restored, on timers that
// move by hand, whose queued downloads are admitted as the planner admits them.
class TransferWorkspaceTest : public QueueWorkspaceTest {
protected:
    TransferWorkspaceTest() {
        open(timers);
        restore();
        // A file operation in progress holds the dispatcher: no server stands
        // behind the admitted rows.
        root->setChangingFiles(true);
    }

    // A queued download row with its queue entry, created at seconds.
    Uuid admitted(const std::string& name, double seconds) {
        TransferRecord record = downloadRecord(Uuid::random(), TransferRecord::State::queued);
        record.file = RemoteEntry(name, EntryKind::file, 1000, std::nullopt);
        record.created = at(seconds);
        store().saveTransfer(record);
        driver.finish(root->didAdmit(record, ftpConnection(), preparation));
        return record.id;
    }
    // An upload batch row with a queue entry of its own.
    Uuid queuedUpload(const std::string& directory, const std::string& state, double seconds) {
        UploadBatch batch = uploadRow(state);
        batch.directory = directory;
        batch.created = at(seconds);
        putUpload(batch.id, uploadBatch(batch.id, state));
        driver.finish(root->transferQueue().admit(uploadKey(batch.id), ftpConnection(),
                                                  std::nullopt, false, false));
        std::vector<UploadBatch> uploads = root->uploads();
        uploads.push_back(batch);
        root->setUploads(std::move(uploads));
        return batch.id;
    }
    void setPriority(const Uuid& id, TransferQueuePriority priority) {
        driver.finish(root->transferQueue().waitForWrites());
        driver.finish(root->transferQueue().setPriority(downloadKey(id), priority));
    }
    // Changes one download row as the dispatcher would publish it.
    void changeJob(const Uuid& id, const std::function<void(DownloadJob&)>& change) {
        std::vector<DownloadJob> jobs = root->jobs();
        change(*std::ranges::find(jobs, id, &DownloadJob::id));
        root->setJobs(std::move(jobs));
    }
    template <class T> void append(T row) {
        if constexpr (std::is_same_v<T, FinderDownload>) {
            auto rows = root->finderDownloads();
            rows.push_back(std::move(row));
            root->setFinderDownloads(std::move(rows));
        } else if constexpr (std::is_same_v<T, UploadBatch>) {
            auto rows = root->uploads();
            rows.push_back(std::move(row));
            root->setUploads(std::move(rows));
        } else if constexpr (std::is_same_v<T, DownloadPreparationNotice>) {
            auto rows = root->downloadPreparationNotices();
            rows.push_back(std::move(row));
            root->setDownloadPreparationNotices(std::move(rows));
        } else {
            auto rows = root->jobs();
            rows.push_back(std::move(row));
            root->setJobs(std::move(rows));
        }
    }

    EnglishLocale english;
    ManualTimerSource timers;
    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
};

} // namespace tervalane::testing
