/*
 * Drives a real workspace with dropped folders and checks which drops it opens, in the local pane
 * and in the server pane. The fixture lays out the local tree and the server folder before a test
 * starts its workspace. A taken drop moves the focus at once or after a task, and its listing ends
 * later, so the tests run the driver until the pane is idle before they read the folder, root and
 * history. Refusals are read straight after the call, because they start no listing.
 */
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <cerrno>
#include <filesystem>

namespace tervalane {
namespace {

using testing::connectTo;
using testing::LocalChoice;
using testing::settle;
using Pane = WorkspaceModel::Pane;

// A local root L holding a/b, the file f and a link to a; a folder O outside
// it and a link to O; a server folder P holding A.
class DroppingAFolder : public testing::WorkspaceTest {
protected:
    DroppingAFolder() {
        std::filesystem::create_directories(local("a/b"));
        std::filesystem::create_directories(outside);
        testing::writeLocalFile(local("f"));
        std::filesystem::create_directory_symlink(local("a"), local("link"));
        std::filesystem::create_directory_symlink(outside, folder.file("outside-link"));
        std::filesystem::create_directories(server.server().rootFile("A"));
    }
    // A test that never called start() leaves root null. The store calls are settled here because
    // the body runs before the fixture's members are destroyed.
    ~DroppingAFolder() override {
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    // An empty argument gives the root without a trailing slash, so the result can be compared
    // directly with the paths the workspace reports.
    std::string local(const std::string& below = "") const {
        return below.empty() ? localRoot : localRoot + "/" + below;
    }
    // ASSERT_TRUE returns from this helper only. If the wait fails, the test is marked failed but
    // its next line still runs.
    void settleLocal(WorkspaceModel& workspace) {
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.localBusy(); }));
    }
    // The folder is fixed to server.parent(), so a test varies just the entries or the connection.
    // Without a connection the fixture's own server is used.
    PromisedSelection dragged(std::vector<RemoteEntry> entries,
                              std::optional<Connection> from = std::nullopt) const {
        return PromisedSelection{server.parent(), std::move(entries),
                                 from.value_or(server.connection())};
    }

    testing::ServerConnection server{testing::Server::openSsh};
    const std::string localRoot = folder.file("L");
    const std::string outside = folder.file("O");
};

TEST_F(DroppingAFolder, OnlyARealFolderReachedWithoutALinkIsOpened) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(LocalChoice(workspace, local()).outcome(driver), "success");
    struct Case {
        std::string dropped;
        bool hover;
        bool taken;
        std::optional<std::string> error;
    };
    // A true hover does not promise that the drop is taken: the plain file, the links and the
    // missing path all pass the hover and are then refused. Of these only the missing path leaves
    // an error.
    const Case cases[] = {
        {"relative/a", false, false, std::nullopt},
        {local("link"), true, false, std::nullopt},
        {local("link/b"), true, false, std::nullopt},
        {local("f"), true, false, std::nullopt},
        {folder.file("outside-link"), true, false, std::nullopt},
        {folder.file("outside-link") + "/", true, false, std::nullopt},
        {local("missing"), true, false, TervalaneError::localIO(ENOENT).description()},
        {local("a/b/.."), true, true, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dropped);
        // Without this, the error of the missing path would still stand when the next case expects
        // none.
        workspace.setError(std::nullopt);
        EXPECT_EQ(workspace.canNavigateDroppedLocalFolder(test.dropped), test.hover);
        EXPECT_EQ(workspace.navigateDroppedLocalFolder(test.dropped), test.taken);
        EXPECT_EQ(workspace.error(), test.error);
        // A taken drop is already busy when the call returns, and a refused one has started
        // nothing.
        EXPECT_EQ(workspace.localBusy(), test.taken);
        settleLocal(workspace);
    }
    // Only the last case navigated. L/a/b/.. ends at L/a, and the history holds the single step
    // from L.
    EXPECT_EQ(workspace.localDirectory(), local("a"));
    EXPECT_EQ(workspace.localRoot(), local());
    EXPECT_EQ(workspace.localBack(), std::vector<std::string>{local()});
    EXPECT_EQ(workspace.focusedPane(), Pane::local);
}

TEST_F(DroppingAFolder, AFolderOutsideTheRootBecomesTheRootWhileNothingRuns) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(LocalChoice(workspace, local()).outcome(driver), "success");
    WorkspaceModel& child = workspace.registerChild();
    // A file change in a child workspace also holds back a change of root in its parent. Moving to
    // L/a stays possible because the root remains L.
    child.setChangingFiles(true);
    EXPECT_FALSE(workspace.canNavigateDroppedLocalFolder(outside));
    EXPECT_FALSE(workspace.navigateDroppedLocalFolder(outside));
    EXPECT_TRUE(workspace.navigateDroppedLocalFolder(local("a")));
    settleLocal(workspace);
    EXPECT_EQ(workspace.localDirectory(), local("a"));

    child.setChangingFiles(false);
    // Focus starts in the other pane, so finding it in the local pane later proves that the drop
    // moved it.
    workspace.setFocusedPane(Pane::remote);
    EXPECT_TRUE(workspace.navigateDroppedLocalFolder(outside));
    // Waits for the root itself, since an idle pane alone would not show that the root had
    // changed.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.localRoot() == outside; }));
    settleLocal(workspace);
    EXPECT_EQ(workspace.localDirectory(), outside);
    // The earlier step from L to L/a is gone: history does not reach back across a change of root.
    EXPECT_TRUE(workspace.localBack().empty());
    EXPECT_EQ(workspace.focusedPane(), Pane::local);
    EXPECT_EQ(workspace.error(), std::nullopt);

    // Refused by the time the task runs: said, not dropped silently.
    EXPECT_TRUE(workspace.navigateDroppedLocalFolder(local()));
    // The order matters: the drop is accepted first, and the child becomes busy before the driver
    // runs the task.
    child.setChangingFiles(true);
    ASSERT_TRUE(driver.runUntil([&] { return workspace.error().has_value(); }));
    EXPECT_EQ(workspace.error(), TervalaneError(TervalaneError::Case::cancelled).description());
    EXPECT_EQ(workspace.localRoot(), outside);
    child.setChangingFiles(false);
}

TEST_F(DroppingAFolder, OneFolderRowOfThisServerOpensInTheServerPane) {
    // A second server of the same kind, so that the connection is what sets its selection apart.
    testing::ServerConnection elsewhere{testing::Server::openSsh};
    WorkspaceModel& workspace = start();
    const RemoteEntry folderA("A", EntryKind::directory);
    EXPECT_FALSE(workspace.canNavigateDroppedRemoteFolder(dragged({folderA}))) << "not connected";
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), server.parent()), nullptr);

    RemoteEntry namesOnly("A", EntryKind::directory);
    namesOnly.namesOnly = true;
    struct Refusal {
        const char* what;
        PromisedSelection selection;
    };
    // Each row departs from the accepted drop, one listed folder of the connected server, in one
    // respect.
    const Refusal refusals[] = {
        {"two folders", dragged({folderA, RemoteEntry("B", EntryKind::directory)})},
        {"no entry", dragged({})},
        {"a file", dragged({RemoteEntry("A", EntryKind::file)})},
        {"a link", dragged({RemoteEntry("A", EntryKind::symbolicLink)})},
        {"a names-only row", dragged({namesOnly})},
        {"another server", dragged({folderA}, elsewhere.connection())},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_FALSE(workspace.canNavigateDroppedRemoteFolder(refusal.selection));
        EXPECT_FALSE(workspace.navigateDroppedRemoteFolder(refusal.selection));
        EXPECT_FALSE(workspace.remoteBusy());
    }

    workspace.setFocusedPane(Pane::local);
    ASSERT_TRUE(workspace.navigateDroppedRemoteFolder(dragged({folderA})));
    EXPECT_EQ(workspace.focusedPane(), Pane::remote);
    EXPECT_TRUE(workspace.remoteBusy());
    EXPECT_FALSE(workspace.canNavigateDroppedRemoteFolder(dragged({folderA}))) << "busy";
    settle(driver, workspace);
    // The path grows from the parent to parent/A, and the parent becomes the one step back.
    EXPECT_EQ(workspace.remotePath(), server.parent().appending("A"));
    EXPECT_EQ(workspace.remoteBack(), std::vector<RemotePath>{server.parent()});

    // The folder shown: taken, nothing listed.
    workspace.setFocusedPane(Pane::local);
    // A is still the folder shown, so the same drop now only moves the focus.
    ASSERT_TRUE(workspace.navigateDroppedRemoteFolder(dragged({folderA})));
    EXPECT_EQ(workspace.focusedPane(), Pane::remote);
    EXPECT_FALSE(workspace.remoteBusy());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

} // namespace
} // namespace tervalane
