/*
 * Writes records, entries and settings into real databases, runs restoreQueue() and checks which
 * rows, errors and stored values come out. Whatever the restore should find is planted first;
 * reopen() starts another run on the same data. QueueRestore covers the reading itself: the state
 * each row gets, damaged records, repeated calls and the recent connections. LaunchRequeue turns
 * on resuming at launch and follows transfers from their saved site and keyring password back into
 * the queue, or to a pause with a reason.
 */
#include "store/QueueLaunchCredential.h"
#include "store/StoreFailure.h"
#include "store/TransferQueueFailure.h"
#include "testing/SecretServiceControl.h"
#include "testing/WorkerGate.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tervalane {
namespace {

using testing::downloadKey;
using testing::uploadKey;
using Record = TransferRecord::State;
using Row = DownloadJob::State;
using Intent = TransferQueueIntent;

// Expected for a download whose record was still committing when it was last saved, so nobody
// knows whether the file reached its destination.
const std::string verifyText =
    "Reconnect and retry to verify whether the destination was published.";

// Adds nothing to its base. Each test opens the database itself, since some have to plant settings
// first.
class QueueRestore : public testing::QueueWorkspaceTest {};

// Every record state against an entry that wants cancelled, one with an
// issue and none; the first matching rule decides the row.
TEST_F(QueueRestore, RowsComeBackByRecordStateAndEntry) {
    open();
    // none writes no entry at all, cancelled writes one that wants cancelling, and issue writes a
    // paused one with a text.
    enum class Entry { none, cancelled, issue };
    struct Case {
        Record record;
        Entry entry;
        Row row;
        std::string detail;
    };
    const std::string waiting = "Waiting.";
    const std::string issue = "Check the server’s folder.";
    // Seven record states times three entries give 21 cases. Read as rules: completed stays
    // completed whatever the entry says; an issue makes any other row failed with the issue's
    // text; a cancelled intent makes it cancelled; committing without an entry fails with the
    // verify text; queued, running and paused come back paused. So a committing record ends in
    // three different ways depending on its entry.
    const std::vector<Case> cases = {
        {Record::queued, Entry::none, Row::paused, waiting},
        {Record::running, Entry::none, Row::paused, waiting},
        {Record::paused, Entry::none, Row::paused, waiting},
        {Record::cancelled, Entry::none, Row::cancelled, waiting},
        {Record::committing, Entry::none, Row::failed, verifyText},
        {Record::completed, Entry::none, Row::completed, waiting},
        {Record::failed, Entry::none, Row::failed, waiting},
        {Record::queued, Entry::cancelled, Row::cancelled, waiting},
        {Record::running, Entry::cancelled, Row::cancelled, waiting},
        {Record::paused, Entry::cancelled, Row::cancelled, waiting},
        {Record::cancelled, Entry::cancelled, Row::cancelled, waiting},
        // Cancelled before its publication was verified: the cancel wins and
        // the record's own detail stays.
        {Record::committing, Entry::cancelled, Row::cancelled, waiting},
        {Record::completed, Entry::cancelled, Row::completed, waiting},
        {Record::failed, Entry::cancelled, Row::cancelled, waiting},
        {Record::queued, Entry::issue, Row::failed, issue},
        {Record::running, Entry::issue, Row::failed, issue},
        {Record::paused, Entry::issue, Row::failed, issue},
        {Record::cancelled, Entry::issue, Row::failed, issue},
        {Record::committing, Entry::issue, Row::failed, issue},
        {Record::completed, Entry::issue, Row::completed, waiting},
        {Record::failed, Entry::issue, Row::failed, issue},
    };
    // Kept in step with cases: ids[n] belongs to cases[n], which the checking loop relies on.
    std::vector<Uuid> ids;
    for (const Case& c : cases) {
        const Uuid id = Uuid::random();
        ids.push_back(id);
        store().saveTransfer(testing::downloadRecord(id, c.record));
        if (c.entry == Entry::cancelled)
            writeEntry(downloadKey(id), Intent::cancelled);
        if (c.entry == Entry::issue)
            writeEntry(downloadKey(id), Intent::paused, issue);
    }
    // Stored as being uploaded, but no worker exists after a restart, so it has to come back
    // paused.
    const Uuid uploading = Uuid::random();
    putUpload(uploading, testing::uploadBatch(uploading, "Uploading"));
    // Finished longer ago than the 30 days kept.
    const Uuid old = Uuid::random();
    store().saveTransfer(testing::downloadRecord(old, Record::completed));
    writeEntry(downloadKey(old), Intent::paused, std::nullopt,
               testing::daysBefore(Date::now(), 40));

    restore();

    ASSERT_TRUE(root->journalReady());
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(std::string(text(cases[n].record)) + " record, entry case " +
                     std::to_string(int(cases[n].entry)));
        const DownloadJob* row = job(ids[n]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, cases[n].row);
        EXPECT_EQ(row->record.detail, cases[n].detail);
        // Resuming at launch is not involved and no session is open, so no row has a connection to
        // run on.
        EXPECT_FALSE(row->connection);
        // Nothing is written back: the stored record keeps its own detail.
        EXPECT_EQ(store().savedTransfer(ids[n])->detail, waiting);
    }
    ASSERT_TRUE(upload(uploading));
    EXPECT_EQ(upload(uploading)->state, "Paused");
    EXPECT_FALSE(job(old));
    EXPECT_FALSE(root->transferQueue().entries().contains(downloadKey(old)));
    EXPECT_FALSE(store().savedTransfer(old));
    // Shows that the expired download is not in the list and that no case produced a second row.
    EXPECT_EQ(root->jobs().size(), cases.size());
}

// The cases in which nothing left running may resume by itself.
TEST_F(QueueRestore, LeftRunningEntriesComeBackPaused) {
    struct Case {
        const char* name;
        bool resumeOnLaunch;
        bool recoveryKey;
    };
    // The second case has resuming turned on, so it is the recovery key alone that holds the
    // transfers back.
    for (const Case c : {Case{"setting off", false, false}, Case{"recovery key", true, true}}) {
        SCOPED_TRACE(c.name);
        // The model is closed before the settings change, and reopen() then builds one that starts
        // from the new values.
        root.reset();
        plant("ResumeTransfersOnLaunch", c.resumeOnLaunch);
        if (c.recoveryKey)
            plant("QueueRecoveryNeedsReview", true);
        reopen();
        const Uuid id = Uuid::random();
        store().saveTransfer(testing::downloadRecord(id, Record::queued));
        store().admitQueueTransfer(downloadKey(id), testing::ftpConnection(), std::nullopt, true,
                                   false);

        restore();

        EXPECT_EQ(store().queueEntry(downloadKey(id))->desired, Intent::paused);
        EXPECT_EQ(job(id)->state, Row::paused);
        // The recovery key pauses the whole queue and the pause is kept in the database; with the
        // setting merely off, only the transfers are paused.
        EXPECT_EQ(store().queueControl().manuallyPaused, c.recoveryKey);
        EXPECT_EQ(root->queuePaused(), c.recoveryKey);
        // The key does not outlast the restore, so it works for one launch.
        EXPECT_FALSE(stored("QueueRecoveryNeedsReview"));
        EXPECT_TRUE(root->automaticQueueItems().empty());
    }
}

// The first restore is held in its read while the root and a child each ask for another. Those
// calls return without a result, and the rows must appear once only.
TEST_F(QueueRestore, ASecondRestoreWhileTheFirstReadsDoesNothing) {
    open();
    const Uuid id = Uuid::random();
    store().saveTransfer(testing::downloadRecord(id, Record::paused));
    WorkspaceModel& child = root->registerChild();

    testing::WorkerGate gate;
    gate.close();
    // Occupies the store's worker, so the read of the first restore waits behind this call until
    // the gate opens.
    root->storeCalls().start([&gate] { gate.pass(); });
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    // A QCoro task starts running when it is created, so the restore is already under way although
    // nobody waits for it yet.
    QCoro::Task<> first = root->restoreQueue();
    // Both finish while the gate is still closed, which shows that they neither read nor wait for
    // the first restore.
    driver.finish(root->restoreQueue());
    driver.finish(child.restoreQueue());
    // A finished call is no proof of a finished restore; journalReady() is what tells.
    EXPECT_FALSE(root->journalReady());
    EXPECT_FALSE(child.journalReady());

    gate.open();
    driver.finish(std::move(first));
    EXPECT_TRUE(child.journalReady());
    ASSERT_EQ(root->jobs().size(), 1u);
    EXPECT_EQ(child.jobs().size(), 1u);
    // A call after a completed restore adds nothing either.
    driver.finish(root->restoreQueue());
    EXPECT_EQ(root->jobs().size(), 1u);
}

// One upload record that cannot be read stays as stored and out of the
// queue; everything else comes back, and the user hears of it once.
TEST_F(QueueRestore, AnUnreadableUploadIsKeptAsideAndTheRestComesBack) {
    open();
    const Uuid download = Uuid::random();
    store().saveTransfer(testing::downloadRecord(download, Record::queued));
    const Uuid readable = Uuid::random();
    putUpload(readable, testing::uploadBatch(readable, "Queued"));
    const Uuid damaged = Uuid::random();
    // Stored under one ID while the batch inside carries another; the mismatch is what makes the
    // record unreadable.
    putUpload(damaged, testing::uploadBatch(Uuid::random(), "Queued"));
    // Running, so that the check at the end can tell an untouched entry from one the restore
    // paused.
    writeEntry(uploadKey(damaged), Intent::running);
    // The bytes are taken before the restore, to compare them with what is stored afterwards.
    const std::optional<Bytes> asStored = store().record(recordKind::upload, damaged.text());

    restore();

    ASSERT_TRUE(root->journalReady());
    ASSERT_TRUE(job(download));
    EXPECT_EQ(job(download)->state, Row::paused);
    ASSERT_TRUE(upload(readable));
    EXPECT_FALSE(upload(damaged));
    EXPECT_EQ(root->uploads().size(), 1u);
    // Left out of the mirror as well, so queue commands find no entry for a record that has no
    // row.
    EXPECT_FALSE(root->transferQueue().entries().contains(uploadKey(damaged)));
    EXPECT_EQ(root->error(),
              "A saved transfer could not be read and was kept aside. Its record was left "
              "unchanged; the other transfers were restored and the queue is paused for "
              "review.\n\n" +
                  StoreFailure(StoreFailure::Case::invalidRecord).description());
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(store().record(recordKind::upload, damaged.text()), asStored);
    EXPECT_EQ(store().queueEntry(uploadKey(damaged))->desired, Intent::running);

    // Once the record is mended, the next run brings it back.
    putUpload(damaged, testing::uploadBatch(damaged, "Queued"));
    // The aside record is read again only by a new run, so the workspace is opened afresh.
    reopen();
    restore();
    ASSERT_TRUE(upload(damaged));
    EXPECT_EQ(upload(damaged)->state, "Paused");
    EXPECT_FALSE(root->error());
}

// A damaged download is treated differently from a damaged upload: it stops the restore as a
// whole, and no list is published until a later call succeeds.
TEST_F(QueueRestore, AFailedReadLeavesTheListsUnpublishedAndALaterCallTriesAgain) {
    open();
    const Uuid id = Uuid::random();
    store().saveTransfer(testing::downloadRecord(id, Record::paused));
    // Still valid JSON, but without any of the record's fields.
    rawDatabase()->execute("UPDATE records SET payload = '{}' WHERE kind = 'download'");

    restore();
    EXPECT_FALSE(root->journalReady());
    ASSERT_TRUE(root->error());
    EXPECT_TRUE(root->error()->starts_with("Saved transfers could not be restored. Close and "
                                           "reopen this workspace to try again.\n\n"));
    EXPECT_TRUE(root->jobs().empty());

    // Saving the record again repairs its payload. The same model then restores without being
    // reopened, so the failed attempt did not count as done.
    store().saveTransfer(testing::downloadRecord(id, Record::paused));
    restore();
    EXPECT_TRUE(root->journalReady());
    EXPECT_EQ(root->jobs().size(), 1u);
}

// Keeps the list's order, because the tests compare which host comes first.
std::vector<std::string> hostsOf(const std::vector<RecentEndpoint>& recents) {
    std::vector<std::string> hosts;
    for (const RecentEndpoint& recent : recents)
        hosts.push_back(recent.host);
    return hosts;
}

// A connection remembered while the restore is still at work finishes after
// the restore read the list; the restore's older list must not replace it.
TEST_F(QueueRestore, TheRecentListReadAtLaunchNeverHidesANewerOne) {
    open();
    store().rememberRecent(testing::ftpConnection("earlier.example.com"));
    // Started but not awaited, so the change below is queued while the restore is still at work.
    QCoro::Task<> restoring = root->restoreQueue();
    const WorkspaceModel::RecentChange change =
        root->queueRecentChange(testing::ftpConnection("newest.example.com"));
    driver.finish(std::move(restoring));
    ASSERT_TRUE(driver.runUntil([&] { return change.finished(); }));
    // Lets late updates arrive; an older list published by the restore would show up here.
    driver.drain();
    EXPECT_EQ(hostsOf(root->recentConnections()),
              (std::vector<std::string>{"newest.example.com", "earlier.example.com"}));

    // Without a change meanwhile, the list read is the one shown.
    reopen();
    restore();
    EXPECT_EQ(hostsOf(root->recentConnections()),
              (std::vector<std::string>{"newest.example.com", "earlier.example.com"}));
}

// Resuming at launch, against the test session's keyring: each transfer
// left running is requeued from its saved site in queue order, and one that
// cannot be is paused with its reason.
class LaunchRequeue : public testing::QueueWorkspaceTest {
protected:
    // The setting is planted before open() so that the model starts with it. Tests delete the
    // folder named removed after queueing into it, which gives them a destination that has gone
    // missing.
    LaunchRequeue() {
        plant("ResumeTransfersOnLaunch", true);
        open();
        std::filesystem::create_directory(folder.file("downloads"));
        std::filesystem::create_directory(folder.file("removed"));
    }

    // A download started from a session of a saved site, bound to it.
    Uuid queued(const SavedSite& site, const std::string& destination) {
        // The binding ties the transfer to the site and to the password used, and it is what the
        // launch needs to find both again. The password must be the one saved() stored.
        const Connection connection = testing::ftpConnection();
        const std::optional<QueueResumeBinding> binding =
            store().queueBinding(site, connection, "secret");
        EXPECT_TRUE(binding);
        const Uuid id = Uuid::random();
        TransferRecord record = testing::downloadRecord(id, Record::queued, connection);
        // Granted while the folder exists; whether it is still there matters only at the restore.
        record.destination = FolderGrant::create(destination);
        store().saveTransfer(record);
        store().admitQueueTransfer(downloadKey(id), connection, binding, true, false);
        return id;
    }
    // Stores the site together with its password, which a later launch reads back from the
    // keyring.
    SavedSite saved(const char* name) {
        SavedSite site = testing::ftpSite(Uuid::random());
        site.name = name;
        store().saveConnectedSite(site, std::nullopt, "secret");
        return site;
    }
};

TEST_F(LaunchRequeue, RequeuesInQueueOrderAndPausesWhatCannotResume) {
    const SavedSite site = saved("Reports");
    const SavedSite forgotten = saved("Forgotten");
    const Uuid first = queued(site, folder.file("downloads"));
    const Uuid withoutPassword = queued(forgotten, folder.file("downloads"));
    const Uuid folderGone = queued(site, folder.file("removed"));
    const Uuid last = queued(site, folder.file("downloads"));
    // Moved behind the others: the queue order, not the saving order, counts.
    store().setQueuePriority(downloadKey(first), TransferQueuePriority::normal,
                             store().queueEntry(downloadKey(first))->revision);
    // Done after queueing, since the binding had to be made while the password was still known.
    store().forgetPassword(forgotten);
    std::filesystem::remove(folder.file("removed"));
    // A file operation holds the dispatcher, so the requeued rows stay queued.
    root->setChangingFiles(true);

    restore();

    // Queued as first, withoutPassword, folderGone, last. Setting a priority puts first at the
    // back, although it was normal already, so the launch handles withoutPassword, folderGone,
    // last, first. A transfer that cannot resume gets an intent call, one that can is admitted
    // again, and there are no further calls.
    EXPECT_EQ(queueStore->calls(),
              (std::vector<std::string>{"intent " + downloadKey(withoutPassword).rawValue(),
                                        "intent " + downloadKey(folderGone).rawValue(),
                                        "admit " + downloadKey(last).rawValue(),
                                        "admit " + downloadKey(first).rawValue()}));
    for (const Uuid& requeued : {first, last}) {
        EXPECT_EQ(job(requeued)->state, Row::queued);
        // The record holds no password, so this one was read from the keyring during the restore.
        ASSERT_TRUE(job(requeued)->connection);
        EXPECT_EQ(job(requeued)->connection->password(), "secret");
        EXPECT_TRUE(root->automaticQueueItems().contains(downloadKey(requeued)));
    }
    struct Paused {
        Uuid id;
        TransferQueueFailure::Case reason;
    };
    for (const Paused paused :
         {Paused{withoutPassword, TransferQueueFailure::Case::credentialRequired},
          Paused{folderGone, TransferQueueFailure::Case::accessRequired}}) {
        const std::string text = TransferQueueFailure(paused.reason).description();
        EXPECT_EQ(job(paused.id)->state, Row::failed);
        EXPECT_EQ(job(paused.id)->record.detail, text);
        EXPECT_FALSE(job(paused.id)->connection);
        const std::optional<TransferQueueEntry> entry = store().queueEntry(downloadKey(paused.id));
        // The reason is stored with the entry as well as shown, so it is still there for the next
        // launch.
        EXPECT_EQ(entry->desired, Intent::paused);
        EXPECT_EQ(entry->issue, text);
        EXPECT_FALSE(root->automaticQueueItems().contains(downloadKey(paused.id)));
    }
    EXPECT_FALSE(root->restoringLaunchQueue());
    EXPECT_FALSE(root->error());
}

// Two uploads fail to resume for different reasons, and both are kept for review with the reason
// as their details.
TEST_F(LaunchRequeue, AnUploadWhoseFolderIsGoneOrWhosePlanIsLostIsPausedForReview) {
    const SavedSite site = saved("Reports");
    const Connection connection = testing::ftpConnection();
    const std::string removed = folder.file("removed");
    std::ofstream(removed + "/a.txt") << "alpha";
    // Leaves an upload behind as if a run had ended with it in the queue. Without a plan, the
    // stored batch is overwritten by a copy that lacks it.
    const auto left = [&](bool withPlan) {
        auto token = CancellationToken::make();
        UploadBatch batch = UploadBatch::prepare({removed + "/a.txt"}, removed, RemotePath::root(),
                                                 std::nullopt, false, connection, store(), *token);
        store().admitQueueTransfer(uploadKey(batch.id), connection,
                                   store().queueBinding(site, connection, "secret"), true, false);
        if (!withPlan) {
            batch.plan.reset();
            nlohmann::ordered_json json;
            to_json(json, batch);
            putUpload(batch.id, json);
        }
        return batch.id;
    };
    const Uuid folderGone = left(true);
    const Uuid withoutPlan = left(false);
    // Takes the folder away from both uploads. The one without a plan is still reported as
    // changed, so the missing plan decides before the folder does.
    std::filesystem::remove_all(removed);
    root->setChangingFiles(true);

    restore();

    struct Paused {
        Uuid id;
        TransferQueueFailure::Case reason;
    };
    for (const Paused paused : {Paused{folderGone, TransferQueueFailure::Case::accessRequired},
                                Paused{withoutPlan, TransferQueueFailure::Case::changed}}) {
        const std::string text = TransferQueueFailure(paused.reason).description();
        ASSERT_TRUE(upload(paused.id));
        EXPECT_EQ(upload(paused.id)->state, "Needs Review");
        EXPECT_EQ(upload(paused.id)->details, text);
        EXPECT_FALSE(root->waitingUploads().contains(paused.id));
    }
    EXPECT_EQ(store().queueEntry(uploadKey(folderGone))->issue,
              TransferQueueFailure(TransferQueueFailure::Case::accessRequired).description());
}

TEST_F(LaunchRequeue, ALockedKeyringCountsAsNoPassword) {
    const Uuid id = queued(saved("Reports"), folder.file("downloads"));
    // Locked only after the site was saved and the transfer bound to it, so the password exists
    // but cannot be read.
    testing::lockDefaultCollection();
    testing::UnlockRequestWatch unlocks;

    restore();

    EXPECT_EQ(job(id)->state, Row::failed);
    EXPECT_EQ(job(id)->record.detail,
              TransferQueueFailure(TransferQueueFailure::Case::credentialRequired).description());
    // A launch must not bring up an unlock prompt; the transfer waits with its reason instead.
    EXPECT_EQ(unlocks.requests(), 0);
}

} // namespace
} // namespace tervalane
