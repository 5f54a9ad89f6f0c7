/*
 * Checks that, once toggleLinkedBrowsing has tied a server folder to a local one, a move in either
 * pane takes the other to the same relative path. The tests prepare server history first, because
 * Back is how they enter a folder on that side, and wait for both panes after a move since the
 * follower lists asynchronously. Leaving a linked root ends the link silently, while a missing
 * match ends it with one of three messages. A gate holds local reads to bring about the busy
 * states.
 */
#include "testing/ServerConnection.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <thread>

namespace tervalane {
namespace {

using testing::connectTo;
using testing::LocalChoice;
using testing::settle;
using Pane = WorkspaceModel::Pane;

// The general text covers a local match that is no plain folder, a name no server path can hold
// and a local pane that is busy. The other two cover a local match outside the current root and a
// folder the server does not have.
const std::string noMatchingFolder =
    "Linked browsing stopped. The matching folder could not be opened.";
const std::string noMatchingLocalFolder =
    "Linked browsing stopped. The matching local folder could not be opened.";
const std::string noMatchingServerFolder =
    "Linked browsing stopped. The matching server folder could not be opened.";

// A server folder R and a local folder L with the same css/img and js, and
// what only one side has or has otherwise: R/missing-locally, R/file-locally
// (a file in L), R/linked (a link in L), L/only-local, and local folders whose
// names no server path can hold.
class LinkedBrowsing : public testing::WorkspaceTest {
protected:
    LinkedBrowsing() {
        for (const char* folder : {"css/img", "js", "missing-locally", "file-locally", "linked"})
            std::filesystem::create_directories(
                server.server().rootFile(std::string("R/") + folder));
        // The escape in bad\x01name ends before the n, which is no hex digit, so the name holds
        // one control character followed by "name".
        for (const char* folder : {"css/img", "js", "only-local", "bad\x01name", "\xff"})
            std::filesystem::create_directories(local(folder));
        testing::writeLocalFile(local("file-locally"));
        // The link leads to a real folder inside L, so refusing it depends on noticing the link,
        // not on a missing target.
        std::filesystem::create_symlink(local("css"), local("linked"));
        std::filesystem::create_directories(elsewhere);
    }
    ~LinkedBrowsing() override {
        // Held reads are released and waited for before the store calls are settled and the gate
        // is destroyed.
        gate.open();
        while (gate.waiting() > 0)
            std::this_thread::yield();
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    RemotePath remote(const std::string& below = "") const {
        // Adds one name at a time. An empty argument has no parts, so the result is R itself.
        RemotePath path = server.parent().appending("R");
        for (const auto& part : std::filesystem::path(below))
            path = path.appending(part.string());
        return path;
    }
    std::string local(const std::string& below = "") const {
        return below.empty() ? localRoot : localRoot + "/" + below;
    }
    // A move in one pane starts a listing in the other, so waiting for the first pane alone would
    // be too early.
    void settleBoth(WorkspaceModel& workspace) {
        ASSERT_TRUE(
            driver.runUntil([&] { return !workspace.remoteBusy() && !workspace.localBusy(); }));
    }
    // Choosing makes the folder the new local root as well as the folder shown, unlike following a
    // link, which keeps the root.
    void choose(WorkspaceModel& workspace, const std::string& folder) {
        ASSERT_EQ(LocalChoice(workspace, folder).outcome(driver), "success") << folder;
        settleBoth(workspace);
    }
    // Shows L and R, with Back leading from R into R/below, and links them.
    void linkWithBackInto(WorkspaceModel& workspace, const std::string& below) {
        // Connects inside R and then walks up, which fills the Back list. For css/img the pane
        // passes css/img and css before R, so the first Back leads to css and the second to
        // css/img.
        ASSERT_EQ(connectTo(driver, workspace, server.connection(), remote(below)), nullptr);
        if (workspace.localDirectory() != local())
            choose(workspace, local());
        // Position 0 means the parent folder. The loop ends only at R, so the connection has to
        // start at R or below it.
        while (workspace.remotePath() != remote()) {
            workspace.navigate(Pane::remote, 0);
            settle(driver, workspace);
        }
        // This is a toggle, so the link must be off beforehand; the assertion catches the
        // opposite.
        workspace.toggleLinkedBrowsing();
        ASSERT_TRUE(workspace.browsingLinked());
    }
    void goBack(WorkspaceModel& workspace) {
        workspace.navigate(Pane::remote, -1);
        settleBoth(workspace);
    }

    testing::ServerConnection server{testing::Server::openSsh};
    const std::string localRoot = folder.file("L");
    const std::string elsewhere = folder.file("elsewhere");
    testing::WorkerGate gate;
};

TEST_F(LinkedBrowsing, EachPaneFollowsTheOther) {
    WorkspaceModel& workspace = start();
    linkWithBackInto(workspace, "css/img");

    goBack(workspace);
    ASSERT_EQ(workspace.remotePath(), remote("css"));
    EXPECT_EQ(workspace.localDirectory(), local("css"));
    goBack(workspace);
    ASSERT_EQ(workspace.remotePath(), remote("css/img"));
    EXPECT_EQ(workspace.localDirectory(), local("css/img"));
    workspace.navigate(Pane::remote, 1);
    settleBoth(workspace);
    ASSERT_EQ(workspace.remotePath(), remote("css"));
    EXPECT_EQ(workspace.localDirectory(), local("css"));
    // The local pane records each followed move as a new one, even when the server pane went back
    // or forward. Going from L to css, css/img and css again leaves the first three on the list.
    EXPECT_EQ(workspace.localBack(),
              (std::vector<std::string>{local(), local("css"), local("css/img")}));
    EXPECT_EQ(workspace.localRoot(), local());

    // A local folder of its own: the server follows, and the new root
    // starts a new local history.
    choose(workspace, local("js"));
    // The match is worked out from the linked root L, not from the new root L/js, which would have
    // sent the server pane to R.
    EXPECT_EQ(workspace.remotePath(), remote("js"));
    EXPECT_TRUE(workspace.localBack().empty());
    EXPECT_TRUE(workspace.browsingLinked());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(LinkedBrowsing, LeavingEitherRootEndsItSilently) {
    WorkspaceModel& workspace = start();
    linkWithBackInto(workspace, "js");
    // The parent of R lies outside the linked server root, so the local pane has nothing to follow
    // and stays at L.
    workspace.navigate(Pane::remote, 0);
    settleBoth(workspace);
    EXPECT_EQ(workspace.remotePath(), server.parent());
    EXPECT_FALSE(workspace.browsingLinked());
    EXPECT_EQ(workspace.localDirectory(), local());

    linkWithBackInto(workspace, "js");
    // The same from the other side: this folder lies beside L, so the server pane stays at R.
    choose(workspace, elsewhere);
    EXPECT_FALSE(workspace.browsingLinked());
    EXPECT_EQ(workspace.remotePath(), remote());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(LinkedBrowsing, AServerFolderWithoutAPlainLocalMatchEndsIt) {
    WorkspaceModel& workspace = start();
    for (const char* below : {"missing-locally", "file-locally", "linked"}) {
        // Cleared in each round, since the message of the previous one would satisfy the check as
        // well.
        workspace.setError(std::nullopt);
        linkWithBackInto(workspace, below);
        goBack(workspace);
        // The server pane keeps the folder it opened; a failed match stops the follower and the
        // link, not the move itself.
        EXPECT_EQ(workspace.remotePath(), remote(below));
        EXPECT_EQ(workspace.error(), noMatchingFolder) << below;
        EXPECT_FALSE(workspace.browsingLinked()) << below;
        EXPECT_EQ(workspace.localDirectory(), local()) << below;
    }

    // Once L/js is the root, L itself is outside it.
    workspace.setError(std::nullopt);
    linkWithBackInto(workspace, "css");
    choose(workspace, local("js"));
    ASSERT_EQ(workspace.remotePath(), remote("js"));
    // Choosing js took the server pane from R to R/js and so put R on its Back list. One step back
    // asks the local pane for L.
    goBack(workspace);
    EXPECT_EQ(workspace.remotePath(), remote());
    EXPECT_EQ(workspace.error(), noMatchingLocalFolder);
    EXPECT_FALSE(workspace.browsingLinked());
    EXPECT_EQ(workspace.localDirectory(), local("js"));
}

TEST_F(LinkedBrowsing, ALocalFolderWithoutAServerMatchEndsIt) {
    WorkspaceModel& workspace = start();
    struct Case {
        std::string below;
        std::string message;
    };
    // The first two names cannot be turned into a server path. The third can, but the server has
    // no such folder, hence the different message.
    const Case cases[] = {
        {"bad\x01name", noMatchingFolder},
        // Not UTF-8, so no server name.
        {"\xff", noMatchingFolder},
        {"only-local", noMatchingServerFolder},
    };
    for (const Case& test : cases) {
        workspace.setError(std::nullopt);
        linkWithBackInto(workspace, "js");
        choose(workspace, local(test.below));
        EXPECT_EQ(workspace.error(), test.message) << test.below;
        EXPECT_FALSE(workspace.browsingLinked()) << test.below;
        EXPECT_EQ(workspace.remotePath(), remote()) << test.below;
        EXPECT_EQ(workspace.localDirectory(), local(test.below)) << test.below;
        // The link has already ended, so this moves the local pane alone.
        choose(workspace, local());
    }
}

TEST_F(LinkedBrowsing, AServerFolderOpenedWhileTheLocalPaneListsEndsIt) {
    WorkspaceModel& workspace = start();
    linkWithBackInto(workspace, "css");
    gate.close();
    testing::holdReadsOf(workspace, gate, local());
    // Choosing the folder already shown reads it again, and that read stops at the gate.
    LocalChoice rereading(workspace, local());
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    workspace.navigate(Pane::remote, -1);
    // Waits for the server pane alone, because the local one stays busy until the gate opens.
    settle(driver, workspace);
    EXPECT_EQ(workspace.error(), noMatchingFolder);
    EXPECT_FALSE(workspace.browsingLinked());
    gate.open();
    // The end of the link does not disturb the held choice, which still completes in its own
    // folder.
    EXPECT_EQ(rereading.outcome(driver), "success");
    EXPECT_EQ(workspace.localDirectory(), local());
    EXPECT_EQ(workspace.remotePath(), remote("css"));
}

// A toggle that comes too early is ignored and not remembered: the link stays off after the pane
// has settled, and no error is set.
TEST_F(LinkedBrowsing, TheToggleNeedsAConnectedQuietWorkspace) {
    WorkspaceModel& workspace = start();
    choose(workspace, local());
    workspace.toggleLinkedBrowsing();
    EXPECT_FALSE(workspace.browsingLinked()) << "not connected";

    ASSERT_EQ(connectTo(driver, workspace, server.connection(), remote("css")), nullptr);
    workspace.navigate(Pane::remote, 0);
    // The driver has not run since navigate, so the listing is certain to be still under way.
    ASSERT_TRUE(workspace.remoteBusy());
    workspace.toggleLinkedBrowsing();
    EXPECT_FALSE(workspace.browsingLinked()) << "server pane listing";
    settle(driver, workspace);

    gate.close();
    testing::holdReadsOf(workspace, gate, local());
    LocalChoice rereading(workspace, local());
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    workspace.toggleLinkedBrowsing();
    EXPECT_FALSE(workspace.browsingLinked()) << "local pane listing";
    gate.open();
    EXPECT_EQ(rereading.outcome(driver), "success");

    // Both panes are idle and connected now, so the same call works; a second one ends the link
    // without a message.
    workspace.toggleLinkedBrowsing();
    EXPECT_TRUE(workspace.browsingLinked());
    workspace.toggleLinkedBrowsing();
    EXPECT_FALSE(workspace.browsingLinked());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

} // namespace
} // namespace tervalane
