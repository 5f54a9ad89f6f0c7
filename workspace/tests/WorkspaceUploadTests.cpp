/*
 * Covers the way from a selection, a drop or chosen files to a batch admitted to the queue: what
 * may be uploaded, when the review sheet appears, and what is left when the preparation or the
 * admission is stopped or fails. Dropped and chosen files are first copied into an inbox folder,
 * and the tests follow who has to remove it. A batch's row appears only after its admission has
 * been answered, so tests that act earlier hold the queue store's gate. The dispatcher may launch
 * an admitted batch at any turn of the loop.
 */
#include "platform/ApplicationSupportFolder.h"
#include "store/StoreFailure.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ManualTimerSource.h"
#include "testing/ServerConnection.h"
#include "transfer/UploadRun.h"
#include "transfer/core/DropInbox.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <filesystem>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Pane = WorkspaceModel::Pane;
using Policy = UploadBatch::ExistingFile;
using FolderPolicy = UploadBatch::ExistingFolder;
using testing::Server;

// Registered while globals are initialised, so it is in place before the first test runs.
// Googletest takes ownership of the object, and the variable exists only to make the call happen.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// A string object and not a character pointer, because a test joins it with the store's reason.
const std::string notAdmitted =
    "The upload was saved, but could not be admitted to the queue. Review it before resuming.";

// A restored root showing a real local folder, connected to a real server
// whose folder holds A and B.
class Uploads : public testing::QueueWorkspaceTest {
protected:
    // The hidden file and the link are there for the cases that may not be uploaded. The link
    // leads to a.txt, which could be, so it is refused for being a link and not for its target.
    Uploads() {
        open(timers);
        restore();
        fs::create_directories(local + "/tree");
        testing::writeLocalFile(local + "/a.txt", "alpha");
        testing::writeLocalFile(local + "/tree/b.txt", "beta");
        testing::writeLocalFile(local + "/.hidden", "hidden");
        fs::create_symlink(local + "/a.txt", local + "/link");
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
    }
    // The preparation is waited for first because it can end by handing a batch to the dispatcher,
    // and the second wait then covers that run.
    ~Uploads() override {
        (void)driver.runUntil([&] { return !root->preparingTransfers(); });
        // A batch the dispatcher launched ends before the workspace goes.
        (void)driver.runUntil([&] {
            return root->activeUploads().empty() && !root->remoteBusy() && !root->localBusy();
        });
        testing::settleStoreCalls(driver, *root);
    }

    // The server's folders are made before connecting, so the first listing has them. An empty
    // start opens the folder that holds A and B.
    void connect(Server kind, const std::string& start = "") {
        server.emplace(kind);
        fs::create_directories(server->server().rootFile("A"));
        fs::create_directories(server->server().rootFile("B"));
        ASSERT_EQ(testing::connectTo(driver, *root, server->connection(),
                                     RemotePath::absolute(server->server().remotePath(start))),
                  nullptr);
        testing::settle(driver, *root);
    }
    // Replaces the whole selection, and a name without a row is left out.
    void select(std::initializer_list<const char*> names) {
        std::set<std::string> ids;
        for (const char* name : names)
            for (const FileRow& row : root->localRows())
                if (row.name() == name)
                    ids.insert(row.id());
        root->setLocalSelection(std::move(ids));
    }
    // The items staged in a new inbox folder, as a drop on folder.
    FinderDrop stage(const std::string& folder) {
        // Makes real copies for a drop that fits the connected server. Tests that need an unfit
        // one spoil a single part of it afterwards.
        FinderDrop drop;
        drop.root = DropInbox::create();
        drop.urls = DropInbox::copy({local + "/a.txt"}, drop.root);
        drop.directory = RemotePath::absolute(server->server().remotePath(folder));
        drop.endpoint = TransferRecord::Endpoint(server->connection());
        return drop;
    }
    // Waits for the preparation only. The batch may already be running when this returns.
    void prepared() {
        ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }));
        driver.drain();
    }
    const UploadBatch& onlyRow() {
        EXPECT_EQ(root->uploads().size(), 1u);
        return root->uploads().front();
    }
    void upload() {
        root->uploadSelected(std::nullopt, Policy::skip, std::nullopt, FolderPolicy::skip);
    }
    std::optional<TransferQueueEntry> entry(const Uuid& id) {
        auto found = root->transferQueue().entries().find(testing::uploadKey(id));
        if (found == root->transferQueue().entries().end())
            return std::nullopt;
        return found->second;
    }
    // The batch whose admission the store was asked for first.
    Uuid admitted() {
        // While the admission is held the batch has no row, so its id is taken from the store's
        // log of calls. The prefix with its space is 6 characters long, and the queue id follows
        // it.
        for (const std::string& call : queueStore->calls())
            if (call.starts_with("admit "))
                return TransferQueueID::fromRawValue(call.substr(6))->id;
        ADD_FAILURE() << "no admission";
        return Uuid::random();
    }

    testing::ManualTimerSource timers;
    const std::string local = folder.file("local");
    std::optional<testing::ServerConnection> server;
};

// Goes through selections, drops and busy states one at a time and asks only whether the upload is
// allowed; nothing is uploaded.
TEST_F(Uploads, OnlyShownFilesAndFoldersOrAFittingDropCanBeUploaded) {
    connect(Server::openSsh);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool expected;
    };
    const Connection other = testing::ftpConnection();
    const std::vector<Case> cases{
        {"a file and a folder",
         [&] {
             select({"a.txt", "tree"});
         },
         true},
        {"nothing selected", [&] { select({}); }, false},
        {"a link",
         [&] {
             select({"a.txt", "link"});
         },
         false},
        {"a hidden row", [&] { select({".hidden"}); }, false},
        {"a hidden row shown",
         [&] {
             root->setShowHidden(true);
             select({".hidden"});
         },
         true},
        {"a row the filter hides",
         [&] {
             root->setFocusedPane(Pane::local);
             root->setFilter("a.t");
             timers.advance(150ms);
             driver.drain();
             // Selected before the filter took it out of sight.
             select({"tree"});
         },
         false},
        {"a drop for this server", [&] { root->setPendingDrop(stage("")); }, true},
        {"an empty drop",
         [&] {
             // The row a.txt is still selected in the drop cases, so a refusal shows that a
             // pending drop is judged instead of the selection.
             FinderDrop drop = stage("");
             drop.urls.clear();
             root->setPendingDrop(drop);
         },
         false},
        {"a drop for another server",
         [&] {
             FinderDrop drop = stage("");
             drop.endpoint = TransferRecord::Endpoint(other);
             root->setPendingDrop(drop);
         },
         false},
        {"a file operation", [&] { root->setChangingFiles(true); }, false},
        {"a preparation", [&] { root->setPreparingTransfers(true); }, false},
        {"a local listing", [&] { root->setLocalBusy(true); }, false},
        {"a server listing", [&] { root->refresh(Pane::remote); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a selection that may be uploaded, so a refusal must come from what
        // the case arranges.
        select({"a.txt"});
        c.arrange();
        EXPECT_EQ(root->canUpload(), c.expected) << c.what;
        // Undoes whatever any of the cases may have changed. Settling also ends the server listing
        // begun by the last one.
        root->discardDrop();
        root->setChangingFiles(false);
        root->setPreparingTransfers(false);
        root->setLocalBusy(false);
        root->setShowHidden(false);
        root->clearFilter(Pane::local);
        testing::settle(driver, *root);
    }
    // Without the restored queue nothing can be admitted.
    root->setClosedWindow(true);
    EXPECT_FALSE(root->canUpload());
}

// Skipping the review is allowed only where no existing file can be replaced: newer might
// overwrite one and is reviewed, keepBoth can't and starts at once.
TEST_F(Uploads, WithoutReviewSftpStartsAtOnceUnlessTheRuleReplaces) {
    connect(Server::openSsh);
    root->setReviewUploads(false);
    root->setDefaultUploadPolicy(Policy::newer);
    select({"a.txt"});
    root->presentUpload();
    EXPECT_TRUE(root->showUpload()) << "a replacing rule is reviewed";
    root->setShowUpload(false);

    root->setDefaultUploadPolicy(Policy::keepBoth);
    root->presentUpload();
    EXPECT_FALSE(root->showUpload());
    EXPECT_TRUE(root->showTransfers());
    // Already true before the loop runs, so the preparation begins within presentUpload().
    EXPECT_TRUE(root->preparingTransfers());
    prepared();
    EXPECT_EQ(onlyRow().directory, displayPath(server->parent()));
    // The default rule has reached the plan although no sheet was shown to choose it.
    EXPECT_EQ(onlyRow().plan->keepBoth, true);
    EXPECT_EQ(entry(onlyRow().id)->desired, TransferQueueIntent::running);
    // Admitted running, so the dispatcher takes it from its waiting place.
    EXPECT_TRUE(driver.runUntil([&] { return onlyRow().state == "Completed"; }));
    EXPECT_FALSE(root->waitingUploads().contains(onlyRow().id));
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->uploadPreparation(), nullptr);

    // A drop that no longer fits still gets the sheet, which says so.
    FinderDrop stale = stage("");
    // The settings would still allow a start without review, so the mismatch of servers alone
    // brings up the sheet.
    stale.endpoint = TransferRecord::Endpoint(testing::ftpConnection());
    root->setPendingDrop(stale);
    root->presentUpload();
    EXPECT_TRUE(root->showUpload());
    root->discardDrop();
}

// Uses the settings that start an SFTP upload at once, so the protocol is the only difference.
TEST_F(Uploads, EveryFtpUploadIsReviewed) {
    connect(Server::proftpdFtpWithTls);
    root->setReviewUploads(false);
    root->setDefaultUploadPolicy(Policy::keepBoth);
    select({"a.txt"});
    root->presentUpload();
    EXPECT_TRUE(root->showUpload());
    EXPECT_FALSE(root->preparingTransfers());
}

// The window shows B while the drop was made on A, which tells the drop's own destination apart
// from the folder on screen.
TEST_F(Uploads, ADropGoesToItsOwnFolderAndLeavesThePendingDropAtOnce) {
    connect(Server::openSsh, "B");
    const FinderDrop drop = stage("A");
    root->setPendingDrop(drop);
    root->presentUpload();
    ASSERT_TRUE(root->showUpload());
    root->setShowUpload(false);
    upload();
    EXPECT_EQ(root->pendingDrop(), std::nullopt) << "the preparation owns the drop";
    EXPECT_TRUE(root->preparingTransfers());
    prepared();
    EXPECT_EQ(onlyRow().directory,
              displayPath(RemotePath::absolute(server->server().remotePath("A"))));
    // The inbox folder is named by an id, and the grant keeps that id, which ties the batch to the
    // copies it has to remove.
    EXPECT_EQ(onlyRow().plan->grant.dropFolder,
              Uuid::parse(fs::path(drop.root).filename().string()));
    // The staged copies go once every one of them is on the server.
    ASSERT_TRUE(driver.runUntil([&] { return root->activeUploads().empty(); }));
    EXPECT_EQ(onlyRow().state, "Completed");
    EXPECT_EQ(testing::readLocalFile(server->server().rootFile("A/a.txt")), "alpha");
    EXPECT_FALSE(fs::exists(drop.root));
}

// A paused queue doesn't stop the preparation. The batch is admitted with a paused intent and
// keeps its waiting place, so it can go on when the queue does.
TEST_F(Uploads, APausedQueueAdmitsTheBatchPausedWithItsConnection) {
    connect(Server::openSsh);
    root->setQueuePaused(true);
    select({"tree"});
    upload();
    prepared();
    EXPECT_EQ(onlyRow().state, "Paused");
    EXPECT_TRUE(root->waitingUploads().contains(onlyRow().id));
    EXPECT_EQ(entry(onlyRow().id)->desired, TransferQueueIntent::paused);
}

// The stop comes when the admission has already been sent to the store and can't be taken back, so
// the batch must be admitted and then end as cancelled.
TEST_F(Uploads, StoppingThePreparationDuringTheAdmissionCancelsTheBatch) {
    connect(Server::openSsh);
    select({"a.txt"});
    queueStore->gate.close();
    upload();
    // A shared pointer of the test's own, so the preparation can still be changed whatever the
    // model does with its pointer.
    const std::shared_ptr<TransferPreparation> preparation = root->uploadPreparation();
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() > 0; }));
    // The reason is set before the token, so code that notices the cancelled token already finds
    // out that the user asked for it.
    preparation->cancelledByUser = true;
    preparation->token->cancel();
    queueStore->gate.open();
    prepared();
    ASSERT_TRUE(driver.runUntil([&] { return !root->uploads().empty(); }));
    ASSERT_TRUE(driver.runUntil([&] { return onlyRow().state == "Cancelled"; }));
    EXPECT_EQ(onlyRow().details, "Cancelled before the upload started.");
    EXPECT_EQ(entry(onlyRow().id)->desired, TransferQueueIntent::cancelled);
    EXPECT_FALSE(root->waitingUploads().contains(onlyRow().id));
    EXPECT_EQ(root->error(), std::nullopt);
}

// Here just the flag is set and the token is left alone, which shows that the flag is enough to
// cancel the batch after its admission.
TEST_F(Uploads, ACancelledBatchFromADropTakesItsCopiesAlong) {
    connect(Server::openSsh);
    const FinderDrop drop = stage("");
    root->setPendingDrop(drop);
    queueStore->gate.close();
    upload();
    const std::shared_ptr<TransferPreparation> preparation = root->uploadPreparation();
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() > 0; }));
    preparation->cancelledByUser = true;
    queueStore->gate.open();
    prepared();
    EXPECT_EQ(onlyRow().state, "Cancelled");
    // The batch never ran, so no finished upload could clear the inbox; the cancel has to do it.
    EXPECT_FALSE(fs::exists(drop.root));
    EXPECT_EQ(root->error(), std::nullopt);
}

// The batch is kept as a row for review instead of being lost, and the paused queue keeps other
// uploads from starting meanwhile.
TEST_F(Uploads, AFailedAdmissionPausesTheQueueForReview) {
    connect(Server::openSsh);
    select({"a.txt"});
    queueStore->failNext();
    upload();
    prepared();
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(onlyRow().state, "Needs Review");
    EXPECT_EQ(onlyRow().details, notAdmitted);
    // The error has two parts, what happened to the upload and then the store's own reason, with a
    // blank line between them.
    EXPECT_EQ(root->error(),
              notAdmitted + "\n\n" + StoreFailure(StoreFailure::Case::database).description());
    EXPECT_FALSE(root->waitingUploads().contains(onlyRow().id));
}

// The cancel is queued behind the held admission, so both are written when the gate opens. The
// preparation then finds its entry already cancelled and must not add a row or a waiting place for
// it.
TEST_F(Uploads, AnEntryCancelledDuringItsAdmissionLeavesTheRowAlone) {
    connect(Server::openSsh);
    select({"a.txt"});
    queueStore->gate.close();
    upload();
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() > 0; }));
    const Uuid id = admitted();
    // A cancel written after the admission, as cancelling queued uploads does.
    auto cancel = root->transferQueue().setIntent(
        {testing::uploadKey(id)}, TransferQueueIntent::cancelled, std::nullopt, std::nullopt);
    queueStore->gate.open();
    prepared();
    EXPECT_TRUE(root->uploads().empty());
    EXPECT_FALSE(root->waitingUploads().contains(id));
    EXPECT_EQ(entry(id)->desired, TransferQueueIntent::cancelled);
}

// Both cases stop the preparation through the same token. Whether an error is shown depends on the
// flag and the interruption text set beforehand.
TEST_F(Uploads, AnInterruptedPreparationSaysWhyAndAStoppedOneSaysNothing) {
    connect(Server::openSsh);
    struct Case {
        const char* what;
        bool byUser;
        std::optional<std::string> error;
    };
    for (const Case& c :
         {Case{"network lost", false,
               "The network connection was lost. Upload preparation stopped. Select the original "
               "items again to restart the upload."},
          Case{"stopped by the user", true, std::nullopt}}) {
        select({"a.txt"});
        upload();
        // Taken before the loop runs, so the preparation has begun but hasn't got to its first
        // item.
        const std::shared_ptr<TransferPreparation> preparation = root->uploadPreparation();
        ASSERT_TRUE(preparation) << c.what;
        // Before the walk's first item, as a lost network or the stop action
        // leaves it.
        preparation->cancelledByUser = c.byUser;
        if (!c.byUser)
            preparation->interruption = "The network connection was lost.";
        preparation->token->cancel();
        prepared();
        EXPECT_EQ(root->error(), c.error) << c.what;
        EXPECT_FALSE(root->preparingTransfers()) << c.what;
        EXPECT_EQ(root->uploadPreparation(), nullptr) << c.what;
        EXPECT_TRUE(root->uploads().empty()) << c.what;
        // Cleared so that the second case, which expects no error, doesn't see the first one's.
        root->setError(std::nullopt);
    }
}

// The inbox has to go when the preparation fails, but removing it must not follow a link that
// leads out of it.
TEST_F(Uploads, AFailedDropPreparationRemovesItsInboxButNothingOutsideIt) {
    connect(Server::openSsh);
    const std::string outside = folder.file("outside");
    fs::create_directories(outside);
    testing::writeLocalFile(outside + "/keep.txt", "keep");
    FinderDrop drop = stage("");
    // Removing the inbox may delete this link, never the folder it points to; keep.txt shows
    // whether that held.
    fs::create_symlink(outside, drop.root + "/planted");
    root->setPendingDrop(drop);
    // Our own hidden names are no user's choice: the preparation refuses it.
    root->uploadSelected(std::nullopt, Policy::skip, ".tervalane-x", FolderPolicy::skip);
    prepared();
    EXPECT_EQ(root->error(), TervalaneError(TervalaneError::Case::unsafeName).description());
    // Waited for, since the inbox may still be there when the error is already shown.
    EXPECT_TRUE(driver.runUntil([&] { return !fs::exists(drop.root); }));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(root->uploads().empty());
}

// Takes the upload command through its outcomes: a review of what is selected, a chooser that is
// cancelled, one answered too late, and one whose files are staged and reviewed.
TEST_F(Uploads, TheUploadCommandReviewsWhatIsReadyElseOffersTheChooser) {
    connect(Server::openSsh);
    // Stands in for the file dialog. It only stores the request and its answer, so the test can
    // change things while the dialog counts as open and answer when it likes.
    struct Chooser final : UploadFileChooser {
        void choose(WorkspaceWindow*, Request request, Answer answer) override {
            requests.push_back(std::move(request));
            answers.push_back(std::move(answer));
        }
        std::vector<Request> requests;
        std::vector<Answer> answers;
    };
    auto chooser = std::make_shared<Chooser>();
    root->setUploadFileChooser(chooser);

    select({"a.txt"});
    EXPECT_TRUE(root->canBeginUpload());
    root->beginUpload();
    EXPECT_TRUE(root->showUpload()) << "the selection is reviewed";
    EXPECT_TRUE(chooser->requests.empty());
    root->setShowUpload(false);

    // A link can't be uploaded, so there is nothing to review and the command falls back to the
    // chooser.
    select({"link"});
    EXPECT_TRUE(root->canBeginUpload()) << "idle, so the chooser can be offered";
    root->beginUpload();
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].prompt, "Choose");
    EXPECT_EQ(chooser->requests[0].startFolder, root->localDirectory());
    EXPECT_TRUE(root->choosingUploadFiles());
    EXPECT_FALSE(root->canBeginUpload()) << "one chooser at a time";
    // An empty answer means that the dialog was cancelled. It still has to free the command for
    // the next use.
    chooser->answers[0](std::nullopt);
    EXPECT_FALSE(root->choosingUploadFiles());
    EXPECT_EQ(root->error(), std::nullopt) << "cancelled: nothing";

    // The server folder changed while the chooser was open.
    root->beginUpload();
    ASSERT_EQ(chooser->answers.size(), 2u);
    // The window moves on to another folder between the question and the answer. The chosen files
    // were meant for the earlier one, so they are refused instead of being sent to the wrong
    // place.
    root->go("A", Pane::remote, std::nullopt);
    testing::settle(driver, *root);
    chooser->answers[1](std::vector<std::string>{local + "/a.txt", local + "/tree"});
    EXPECT_EQ(root->error(), "The server folder changed while you were choosing files. Choose "
                             "Upload again for the current destination. No files were uploaded.");
    EXPECT_EQ(root->pendingDrop(), std::nullopt);

    // Chosen items are staged like a drop on the pane, then reviewed.
    root->setError(std::nullopt);
    root->beginUpload();
    ASSERT_EQ(chooser->answers.size(), 3u);
    chooser->answers[2](std::vector<std::string>{local + "/a.txt", local + "/tree"});
    ASSERT_TRUE(driver.runUntil([&] { return root->pendingDrop().has_value(); }));
    const FinderDrop drop = *root->pendingDrop();
    // The drop names the copies in its inbox, not the files that were chosen.
    EXPECT_EQ(drop.urls, (std::vector<std::string>{drop.root + "/a.txt", drop.root + "/tree"}));
    EXPECT_EQ(drop.directory, root->remotePath());
    EXPECT_TRUE(root->showUpload());
    EXPECT_EQ(root->error(), std::nullopt);
    // Nothing was uploaded, so discarding the drop is what removes its inbox here.
    root->discardDrop();
    EXPECT_TRUE(driver.runUntil([&] { return !fs::exists(drop.root); }));
}

} // namespace
} // namespace tervalane
