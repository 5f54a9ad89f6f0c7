/*
 * Drives a root workspace together with the child workspaces registered under it, and checks what
 * the root answers for the whole group: how many sessions may exist, which window a tab or
 * auxiliary window belongs to, and whether quitting has to wait. Children live in the root's
 * childWindows() map, and state set on a child is read back through the root. Background work
 * moves on while the driver is pumped, so checks placed before a runUntil() see the state in
 * between.
 */
#include "testing/SilentListener.h"
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/SlowPreviewTesting.h"

namespace tervalane {
namespace {

using Aux = WorkspaceModel::AuxiliaryWindow;

const std::string limitText = "Close a server session before opening another.";

class Quitting : public testing::SlowPreviewTest {};

TEST_F(Quitting, NewWorkspacesStopAtEightReservedSessions) {
    struct LimitCase {
        const char* name;
        bool parked;
        int children;
    };
    // Both cases add up to eight: 1 root + 7 children, and 1 root + 1 parked session + 6 children.
    for (const LimitCase& limit : {LimitCase{"the root and seven children", false, 7},
                                   LimitCase{"one parked session and six children", true, 6}}) {
        if (limit.parked) {
            // With an additional session wanted, this connect leaves one entry in otherSessions().
            // It takes a place in the count although it is no child window.
            root->setWantsAdditionalSession(true);
            ASSERT_EQ(testing::connectTo(driver, *root, server.connection()), nullptr);
            ASSERT_EQ(root->otherSessions().size(), 1u);
        }
        for (int made = 0; made < limit.children; ++made)
            ASSERT_TRUE(root->newWorkspace(false)) << limit.name;
        // A child asks here, not the root, so the limit has to count the whole group. The message
        // lands on the workspace that asked.
        WorkspaceModel& asking = *root->childWindows().begin()->second;
        EXPECT_EQ(asking.newWorkspace(false), std::nullopt) << limit.name;
        EXPECT_EQ(asking.error(), limitText) << limit.name;
        EXPECT_EQ(root->childWindows().size(), std::size_t(limit.children)) << limit.name;
        asking.setError(std::nullopt);
        // Marking a child closed does not remove it; the root's release does. Children left over
        // here would count toward the next case's limit.
        for (const auto& [id, child] : root->childWindows())
            child->setClosedWindow(true);
        root->releaseClosedWorkspaces();
        ASSERT_TRUE(root->childWindows().empty());
    }
    // With a child fewer there is room again.
    for (int made = 0; made < 5; ++made)
        ASSERT_TRUE(root->newWorkspace(false));
    // The parked session still counts: 1 root + 1 parked + 5 children make 7, so the eighth fits,
    // this time asked for as a tab.
    EXPECT_TRUE(root->newWorkspace(true));
}

TEST_F(Quitting, ATabAttachesToTheWindowItWasAskedFrom) {
    testing::TestWindow rootWindow;
    testing::TestWindow childWindow;
    root->setWorkspaceWindow(&rootWindow);
    const std::optional<Uuid> window = root->newWorkspace(false);
    ASSERT_TRUE(window);
    WorkspaceModel& child = *root->childWindows().at(*window);
    // The child was asked for with false, so there is no tab to attach and no parent window, yet
    // its transfers already belong to the root.
    EXPECT_FALSE(child.attachAsTab());
    EXPECT_EQ(child.tabParentWindow(), nullptr);
    EXPECT_EQ(child.transferOwner(), root.get());
    // The child needs its own window before the tab is asked for, because that window is what the
    // tab must name as its parent.
    child.setWorkspaceWindow(&childWindow);

    const std::optional<Uuid> tab = child.newWorkspace(true);
    ASSERT_TRUE(tab);
    WorkspaceModel& made = *root->childWindows().at(*tab);
    EXPECT_TRUE(made.attachAsTab());
    EXPECT_EQ(made.tabParentWindow(), &childWindow);
    EXPECT_EQ(made.transferOwner(), root.get()) << "a child's tab is the root's child too";
}

TEST_F(Quitting, AnAuxiliaryWindowShowsTheWorkspaceThatOpenedIt) {
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::sites), root.get()) << "nothing recorded";
    WorkspaceModel& opener = root->registerChild();
    // The child records itself as the opener, and the root reads the record back, so it is shared
    // by the group. It is kept per kind: recording sites leaves edits at the root.
    opener.prepareAuxiliaryWindow(Aux::sites);
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::sites), &opener);
    EXPECT_EQ(opener.workspaceForAuxiliaryWindow(Aux::edits), root.get());

    // Opened from a window that is already closed: the root.
    WorkspaceModel& closed = root->registerChild();
    closed.setClosedWindow(true);
    closed.prepareAuxiliaryWindow(Aux::edits);
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::edits), root.get());

    // The opener closes, then goes: none, until another workspace opens it.
    opener.setClosedWindow(true);
    // An opener that closes after recording yields null, while one already closed when it recorded
    // falls back to the root. Releasing the child does not bring the root back either.
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::sites), nullptr);
    root->releaseClosedWorkspaces();
    EXPECT_TRUE(root->childWindows().empty());
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::sites), nullptr);
    root->prepareAuxiliaryWindow(Aux::sites);
    EXPECT_EQ(root->workspaceForAuxiliaryWindow(Aux::sites), root.get());
}

TEST_F(Quitting, WorkIsPendingWhileOnlyAChildListsAServerFolder) {
    EXPECT_FALSE(root->hasPendingWork());
    EXPECT_TRUE(root->readyToTerminate());
    testing::SilentListener silent;
    const Connection waiting(TransferProtocol::ftp, testing::SilentListener::host, silent.port(),
                             "ada", "secret", true, std::nullopt, false,
                             FTPFilenameEncoding::automatic);
    WorkspaceModel& child = root->registerChild();
    // The attempt is started and not waited for. The root reported no work just before, so
    // whatever is pending now comes from the child.
    auto attempt = testing::startConnecting(child, waiting, std::nullopt);
    ASSERT_TRUE(child.remoteBusy());
    EXPECT_TRUE(root->hasPendingWork());
    EXPECT_FALSE(root->readyToTerminate());

    child.disconnect();
    EXPECT_FALSE(root->hasPendingWork());
    EXPECT_TRUE(root->readyToTerminate());
}

TEST_F(Quitting, ClosingAsksAboutPreparationsAndQueuedFileManagerDownloads) {
    EXPECT_FALSE(root->hasPendingWorkOnClose());
    root->setPreparingTransfers(true);
    EXPECT_TRUE(root->hasPendingWorkOnClose());
    root->setPreparingTransfers(false);

    FinderDownload queued;
    queued.name = "a.txt";
    // Copied before its state changes, so the pair differs in state alone and just one of the two
    // counts as queued.
    FinderDownload finished = queued;
    finished.state = FinderDownload::State::completed;
    root->setFinderDownloads({queued, finished});
    EXPECT_EQ(root->queuedDownloadCount(), 1);
    EXPECT_TRUE(root->hasPendingWorkOnClose());
    root->setFinderDownloads({finished});
    EXPECT_EQ(root->queuedDownloadCount(), 0);
    EXPECT_FALSE(root->hasPendingWorkOnClose());
}

TEST_F(Quitting, PausingForQuitWaitsForAChildsPreviewToEnd) {
    WorkspaceModel& child = connectedChild();
    WorkspaceModel& idle = root->registerChild();
    startPreview(child);
    EXPECT_TRUE(root->hasPendingWork());

    root->pauseForQuit();
    // The pause has to reach the root, the busy child and the idle one alike.
    for (WorkspaceModel* workspace : {root.get(), &child, &idle}) {
        EXPECT_TRUE(workspace->shuttingDown());
        EXPECT_TRUE(workspace->queuePaused());
    }
    EXPECT_FALSE(root->connection());
    EXPECT_FALSE(child.connection());
    // The preview's token is cancelled; the download notices at its next step.
    EXPECT_TRUE(child.previewBusy());
    EXPECT_FALSE(root->readyToTerminate());
    // The check inside the condition runs at every poll, so the root may become ready neither
    // before the child's preview ends nor later.
    ASSERT_TRUE(driver.runUntil([&] {
        EXPECT_EQ(root->readyToTerminate(), !child.previewBusy());
        return root->readyToTerminate();
    }));
    EXPECT_EQ(child.error(), std::nullopt);
    EXPECT_EQ(child.previewURL(), std::nullopt);
    EXPECT_TRUE(previewFolders().empty());
}

// Each workspace's own path: a child going offline stops its own preview only.
TEST_F(Quitting, AChildWhosePathGoesStopsItsOwnPreviewNotTheRoots) {
    // Two separate sources let the test take one workspace offline while the other stays online.
    testing::InjectedSources rootSources(folder.path());
    testing::InjectedSources childSources(folder.path());
    WorkspaceModel& child = connectedChild();
    rootSources.watch(*root);
    childSources.watch(child);

    startPreview(child);
    childSources.path.report(false);
    ASSERT_TRUE(driver.runUntil([&] { return !child.previewBusy(); }));
    EXPECT_FALSE(child.online());
    EXPECT_TRUE(root->online());
    EXPECT_EQ(child.error(), std::nullopt) << "the preview ends silently";
    EXPECT_TRUE(previewFolders().empty());

    // The child comes back online first, so the next report(false) is again a change from online
    // to offline.
    childSources.path.report(true);
    driver.drain();
    startPreview(*root);
    childSources.path.report(false);
    // A timeout is the wanted outcome: for 500 ms the root's preview must survive the child's loss
    // of its path.
    ASSERT_FALSE(
        driver.runUntil([&] { return !root->previewBusy(); }, std::chrono::milliseconds(500)));
    rootSources.path.report(false);
    ASSERT_TRUE(driver.runUntil([&] { return !root->previewBusy(); }));
    EXPECT_TRUE(previewFolders().empty());
}

} // namespace
} // namespace tervalane
