/*
 * Drives a WorkspaceModel's remote pane against servers the tests run themselves: connecting,
 * browsing, refreshing, parking and switching sessions, and meeting a changed host key. The model
 * works asynchronously, so a test starts a call, lets the driver run through settle, runUntil or
 * connectTo, and only then reads the result. startConnecting does not wait: its outcome counts
 * completions in calls and holds the error, which lets a test act in the middle of an attempt. The
 * model's event list is the common record against which the tests check that nothing extra was
 * reported.
 */
#include "store/tests/QueueTesting.h"
#include "testing/OpenSshServer.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/ConnectionAvailabilityError.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <memory>

namespace tervalane {
namespace {

using Action = ConnectionEvent::Action;
using testing::connectTo;
using testing::namesOf;
using testing::settle;
using testing::startConnecting;
using testing::textOf;

// Expected for an attempt that is turned away because another is running, that is cancelled, or
// that finds the session limit filled when it finishes.
const std::string cancelledText = "The operation was cancelled.";

void makeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
}

// The empty optional stands where sshConnection passes its SSH credentials; here the account's
// password does the login.
Connection plainFTP(const testing::ScriptedFtpServer& server) {
    return Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                      server.account().password, true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

// The host key's fingerprint is taken when this is called, so a Connection made before the server
// changes its key keeps the old pin. HostKeyChange depends on that. The password is empty because
// the test key file does the login.
Connection sshConnection(const testing::OpenSshServer& server) {
    return Connection(
        TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
        SSHCredentials(server.hostKey().fingerprint,
                       std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
}

// Reduces events to their actions, so that one comparison checks both their order and that there
// are no others.
std::vector<Action> actionsOf(const std::vector<ConnectionEvent>& events) {
    std::vector<Action> actions;
    for (const ConnectionEvent& event : events)
        actions.push_back(event.action);
    return actions;
}

// Browsing one real server: a login folder holding A, and A holding B.
class BrowsingAServer : public testing::WorkspaceTest,
                        public ::testing::WithParamInterface<testing::Server> {
protected:
    // The tree must exist before a test connects, because the first listing is already checked
    // against it.
    BrowsingAServer() {
        makeFolder(server.server().rootFile("A/B"));
        testing::writeTextFile(server.server().rootFile("A/B/inside.txt"), "inside");
        testing::writeTextFile(server.server().rootFile("A/keep-1"), "1");
        testing::writeTextFile(server.server().rootFile("A/keep-2"), "2");
        testing::writeTextFile(server.server().rootFile("A/gone"), "3");
    }

    RemotePath folderA() const { return server.parent().appending("A"); }
    RemotePath folderB() const { return folderA().appending("B"); }
    // Searches the rows the model holds now, so the listing must have settled first. An unknown
    // name fails the test but does not stop it; the caller goes on with an empty id.
    std::string idOf(const std::string& name) const {
        for (const FileRow& row : root->remoteRows())
            if (row.name() == name)
                return row.id();
        ADD_FAILURE() << "no row " << name;
        return {};
    }

    // Initialised before the constructor body, which already writes into this server's root
    // folder.
    testing::ServerConnection server{GetParam()};
};

TEST_P(BrowsingAServer, ConnectsToTheLoginFolderAndMovesThroughItsHistory) {
    WorkspaceModel& workspace = start();
    // Starts with the focus on the other pane, so that the later check shows it was the connection
    // that moved it.
    workspace.setFocusedPane(WorkspaceModel::Pane::local);
    const Connection& connection = server.connection();

    ASSERT_EQ(connectTo(driver, workspace, connection), nullptr);
    EXPECT_EQ(workspace.remotePath(), server.parent());
    EXPECT_EQ(namesOf(workspace.remoteRows()), std::vector<std::string>{"A"});
    EXPECT_EQ(workspace.focusedPane(), WorkspaceModel::Pane::remote);
    ASSERT_EQ(workspace.events().size(), 1u);
    EXPECT_EQ(workspace.events()[0].action, Action::connected);
    EXPECT_EQ(workspace.events()[0].site, 1);
    EXPECT_FALSE(workspace.connecting());
    // The recent list may be filled after the attempt has completed, so it needs a wait of its
    // own.
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.recentConnections().empty(); }));
    EXPECT_EQ(workspace.recentConnections().front().host, connection.host());
    EXPECT_EQ(workspace.recentConnections().front().port, connection.port());

    // Starting in B, then up to A, back to B and forward to A again.
    ASSERT_EQ(connectTo(driver, workspace, connection, folderB()), nullptr);
    EXPECT_EQ(namesOf(workspace.remoteRows()), std::vector<std::string>{"inside.txt"});
    struct Step {
        // 0 goes to the enclosing folder, -1 back and 1 forward.
        int direction;
        RemotePath shown;
        std::vector<RemotePath> back;
        std::vector<RemotePath> forward;
    };
    // The steps build on each other. Connecting to B starts with an empty history. Going up shows
    // A and puts B on the back list; going back shows B and moves A to the forward list; going
    // forward shows A again with B behind it. The login folder of the first connection must not
    // turn up in either list.
    const Step steps[] = {
        {0, folderA(), {folderB()}, {}},
        {-1, folderB(), {}, {folderA()}},
        {1, folderA(), {folderB()}, {}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(workspace.canGo(WorkspaceModel::Pane::remote, step.direction));
        workspace.navigate(WorkspaceModel::Pane::remote, step.direction);
        // Checked before the driver runs: the pane must be busy as soon as navigate returns, or
        // settle could end at once on the old folder.
        EXPECT_TRUE(workspace.remoteBusy());
        settle(driver, workspace);
        EXPECT_EQ(workspace.remotePath(), step.shown) << step.direction;
        EXPECT_EQ(workspace.remoteBack(), step.back) << step.direction;
        EXPECT_EQ(workspace.remoteForward(), step.forward) << step.direction;
    }
    EXPECT_EQ(workspace.error(), std::nullopt);
}

// Contrasts two ways to list the same folder again: a refresh keeps selection, filter and history
// as far as the rows allow, while a new connection to that folder drops all three.
TEST_P(BrowsingAServer, ARefreshKeepsWhatSurvivesAndAReconnectStartsAfresh) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), folderB()), nullptr);
    // Going up from B leaves B on the back list, which gives the refresh a history to keep and the
    // reconnect one to clear.
    workspace.navigate(WorkspaceModel::Pane::remote, 0);
    settle(driver, workspace);
    ASSERT_EQ(workspace.remotePath(), folderA());
    // One selected file will survive and one will be deleted, so the refresh has to trim the
    // selection, not just keep or clear it.
    workspace.setRemoteSelection({idOf("keep-1"), idOf("gone")});
    workspace.setFilter("e");
    // A filter that is set need not be active at once. Without this wait the refresh could run
    // before there was an active filter to preserve.
    ASSERT_TRUE(driver.runUntil(
        [&] { return workspace.activeFilter(WorkspaceModel::Pane::remote) == "e"; }));
    // Taken before the refresh and compared after it, so a row's id has to stay the same from one
    // listing to the next.
    const std::string kept = idOf("keep-1");

    // Deleted on the server's disk, not through the model, so only the next listing can reveal it.
    std::filesystem::remove(server.server().rootFile("A/gone"));
    workspace.refresh(WorkspaceModel::Pane::remote);
    settle(driver, workspace);
    // B is expected although its name has no "e": the active filter does not take it out of
    // remoteRows.
    EXPECT_EQ(namesOf(workspace.remoteRows()), (std::vector<std::string>{"B", "keep-1", "keep-2"}));
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{kept});
    EXPECT_EQ(workspace.remoteBack(), std::vector<RemotePath>{folderB()});
    EXPECT_EQ(workspace.activeFilter(WorkspaceModel::Pane::remote), "e");

    // Connects to the folder already shown, so whatever is cleared is cleared because of the new
    // connection and not because the path changed.
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), folderA()), nullptr);
    EXPECT_EQ(workspace.remotePath(), folderA());
    EXPECT_TRUE(workspace.remoteSelection().empty());
    EXPECT_EQ(workspace.activeFilter(WorkspaceModel::Pane::remote), "");
    EXPECT_TRUE(workspace.remoteBack().empty());
    // One entry for each connection; moving up and refreshing add none.
    EXPECT_EQ(actionsOf(workspace.events()),
              (std::vector<Action>{Action::connected, Action::connected}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BrowsingAServer,
                         ::testing::Values(testing::Server::openSsh,
                                           testing::Server::proftpdFtpWithTls),
                         testing::nameOf);

// A server whose folder A answers its listing only after a pause.
class SlowListing : public testing::WorkspaceTest {
protected:
    SlowListing() {
        makeFolder(server.rootFile("A/inner"));
        testing::writeTextFile(server.rootFile("A/inner/file"), "x");
        makeFolder(server.rootFile("B"));
    }

    // Called while the server member is being initialised, so it must not use the fixture's other
    // members. The pause has to stay shorter than the 2500 milliseconds of outwaitThePause; raise
    // the two together.
    static testing::ScriptedFtpServer::Options pausingA() {
        testing::ScriptedFtpServer::Options options;
        options.listingPauses = {{"A", 1500}};
        return options;
    }
    // Returns once the server has begun to hold a listing back. It looks for the word anywhere in
    // the log, so it can mark the first pause of a test but not a later one.
    void waitForThePause() {
        ASSERT_TRUE(
            driver.runUntil([&] { return server.log().find("pausing") != std::string::npos; }));
    }
    // Longer than the pause: whatever the listing of A brings has arrived.
    void outwaitThePause() {
        (void)driver.runUntil([] { return false; }, std::chrono::milliseconds(2500));
    }

    // Must stay declared before connection, whose initialiser reads the host, port and account of
    // this server.
    testing::ScriptedFtpServer server{pausingA()};
    Connection connection = plainFTP(server);
};

// Three requests overlap: the move up to A, a refresh, and a new connection. Only the last may
// decide what the pane shows, even though A's listing was asked for earlier and may answer later.
TEST_F(SlowListing, OnlyTheNewestRequestIsApplied) {
    WorkspaceModel& workspace = start();
    const RemotePath inner = RemotePath::absolute("/A/inner");
    ASSERT_EQ(connectTo(driver, workspace, connection, inner), nullptr);

    // Up to the slow A, then the inner folder again while A is held back: a
    // refresh waits for the pane, a new connection does not.
    workspace.navigate(WorkspaceModel::Pane::remote, 0);
    waitForThePause();
    workspace.refresh(WorkspaceModel::Pane::remote);
    auto again = startConnecting(workspace, connection, inner);
    EXPECT_TRUE(workspace.remoteBusy());
    settle(driver, workspace);
    // Gives the late listing of A time to arrive. Checking straight after settle would not show
    // that it is ignored.
    outwaitThePause();
    EXPECT_EQ(again->calls, 1);
    EXPECT_EQ(again->error, nullptr);
    EXPECT_FALSE(workspace.remoteBusy());
    EXPECT_EQ(workspace.remotePath(), inner);
    EXPECT_EQ(namesOf(workspace.remoteRows()), std::vector<std::string>{"file"});
    // The abandoned move to A must not leave the inner folder on the back list.
    EXPECT_TRUE(workspace.remoteBack().empty());
    EXPECT_EQ(workspace.error(), std::nullopt);
    EXPECT_EQ(actionsOf(workspace.events()),
              (std::vector<Action>{Action::connected, Action::connected}));
}

// A closed window's model has to outlive the listing it started. Release is requested just once,
// while A is held back; the child is still there after a pump and disappears later without a
// second request. After that the child reference is dangling, so only the outcome is read.
TEST_F(SlowListing, AClosedChildGoesOnlyOnceItsListingIsIn) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& child = workspace.registerChild();
    auto outcome = startConnecting(child, connection, RemotePath::absolute("/A"));
    child.setClosedWindow(true);
    workspace.releaseClosedWorkspaces();
    workspace.pump();
    EXPECT_EQ(workspace.childWindows().size(), 1u);
    EXPECT_TRUE(driver.runUntil([&] { return workspace.childWindows().empty(); }));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error, nullptr);
}

TEST_F(SlowListing, AWithdrawnAttemptCompletesOnceAndChangesNothing) {
    WorkspaceModel& workspace = start();
    auto slow = startConnecting(workspace, connection, RemotePath::absolute("/A"));
    auto second = startConnecting(workspace, connection, RemotePath::absolute("/B"));
    // The second attempt is refused before startConnecting returns, without the driver running,
    // and the first one is left untouched.
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(textOf(second->error), cancelledText) << "the running attempt goes on";
    EXPECT_EQ(slow->calls, 0);
    EXPECT_TRUE(workspace.connecting());

    waitForThePause();
    workspace.cancelConnecting();
    // Cancelling completes the attempt at once, with no need to wait for the server's answer.
    EXPECT_EQ(slow->calls, 1);
    EXPECT_EQ(textOf(slow->error), cancelledText);
    EXPECT_FALSE(workspace.remoteBusy());
    outwaitThePause();
    // The listing has had time to arrive by now. It must not complete the attempt a second time,
    // nor connect the workspace or record an event.
    EXPECT_EQ(slow->calls, 1);
    EXPECT_EQ(workspace.connection(), std::nullopt);
    EXPECT_TRUE(workspace.events().empty());
}

// Each case sets up one kind of unfinished work, tries to connect elsewhere, and expects an
// immediate refusal that leaves the session on B in place.
TEST_F(SlowListing, ASessionIsKeptWhileWorkWouldBeLeftBehind) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, connection, RemotePath::absolute("/B")), nullptr);
    const std::string pending =
        ConnectionAvailabilityError(ConnectionAvailabilityError::Case::transfersPending)
            .description();
    // Spelled out once in full, because the loop compares only with the text that the error class
    // itself produces.
    EXPECT_EQ(pending, "Finish or cancel the current file operation and queued downloads before "
                       "changing servers. Your current connection and transfer queue have been "
                       "kept.");
    // arrange(true) sets up the obstacle and arrange(false) removes it. Without the removal, a
    // later case could be refused because of an earlier one.
    struct Case {
        const char* name;
        std::function<void(bool)> arrange;
    };
    const Case cases[] = {
        {"queued download",
         [&](bool on) {
             DownloadJob job;
             job.record = testing::downloadRecord(Uuid::random(), TransferRecord::State::queued);
             workspace.setJobs(on ? std::vector<DownloadJob>{job} : std::vector<DownloadJob>{});
         }},
        {"file operation",
         [&](bool on) {
             workspace.setChangingFiles(on);
         }},
        {"preparing transfers",
         [&](bool on) {
             workspace.setPreparingTransfers(on);
         }},
        {"child previewing",
         [&](bool on) {
             // Work in a child window blocks the root as well. The child is the only one
             // registered, so releasing the first entry removes exactly this one.
             if (on)
                 workspace.registerChild().setPreviewBusy(true);
             else
                 workspace.releaseChild(workspace.childWindows().begin()->first);
         }},
    };
    for (const Case& refusal : cases) {
        refusal.arrange(true);
        auto outcome = startConnecting(workspace, connection, RemotePath::absolute("/A"));
        EXPECT_EQ(outcome->calls, 1) << refusal.name;
        EXPECT_EQ(textOf(outcome->error), pending) << refusal.name;
        EXPECT_FALSE(workspace.connecting()) << refusal.name;
        EXPECT_EQ(workspace.remotePath(), RemotePath::absolute("/B")) << refusal.name;
        ASSERT_TRUE(workspace.connection()) << refusal.name;
        refusal.arrange(false);
    }
}

TEST_F(SlowListing, EightSessionsAreTheLimit) {
    WorkspaceModel& workspace = start();
    const RemotePath folder = RemotePath::absolute("/B");
    // Root: one parked; three children, one of them with two parked.
    auto addSession = [&](WorkspaceModel& into) {
        // Asking for an additional session opens the connect prompt. It is closed by hand here,
        // and the connection that follows parks the current session instead of replacing it.
        into.beginAdditionalSession();
        ASSERT_TRUE(into.showConnect());
        into.setShowConnect(false);
        ASSERT_EQ(connectTo(driver, into, connection, folder), nullptr);
    };
    ASSERT_EQ(connectTo(driver, workspace, connection, folder), nullptr);
    addSession(workspace);
    WorkspaceModel& busy = workspace.registerChild();
    ASSERT_EQ(connectTo(driver, busy, connection, folder), nullptr);
    addSession(busy);
    addSession(busy);
    workspace.registerChild();
    workspace.registerChild();
    EXPECT_EQ(workspace.otherSessions().size(), 1u);
    EXPECT_EQ(busy.otherSessions().size(), 2u);
    // A window counts as one even when it is not connected, and each parked session adds one: root
    // 1 + 1, busy 1 + 2, and the two idle children 1 each, which makes 7. The total covers all
    // windows whichever one is asked.
    EXPECT_EQ(busy.reservedSessions(), 7);

    addSession(workspace);
    EXPECT_EQ(workspace.reservedSessions(), 8);
    // The limit is shared, so the child is refused just like the root that took the last place.
    for (WorkspaceModel* asking : {&workspace, &busy}) {
        // Clears any earlier message, so the text found below comes from this request.
        asking->setError(std::nullopt);
        asking->beginAdditionalSession();
        EXPECT_EQ(asking->error(), "Close a server session before opening another.");
        EXPECT_FALSE(asking->showConnect());
        // Sets the wish directly, past the refusal just seen, so that the check made when
        // connecting is tested as well.
        asking->setWantsAdditionalSession(true);
        auto refused = startConnecting(*asking, connection, folder);
        EXPECT_EQ(textOf(refused->error), "Close a server session before opening another.");
    }
    EXPECT_EQ(workspace.otherSessions().size(), 2u);
}

TEST_F(SlowListing, AnAdditionalSessionIsDroppedWhenTheLimitFilledMeanwhile) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, connection, RemotePath::absolute("/B")), nullptr);
    // Six children and the root make 7, which leaves room for one more session when the attempt
    // starts.
    for (int child = 0; child < 6; ++child)
        workspace.registerChild();
    workspace.beginAdditionalSession();
    workspace.setShowConnect(false);
    auto adding = startConnecting(workspace, connection, RemotePath::absolute("/A"));
    waitForThePause();
    // Takes the last place while A is held back. The total is then 8 without the running attempt,
    // which is not counted, so the limit has to be checked again when the listing arrives.
    workspace.registerChild();
    ASSERT_EQ(workspace.reservedSessions(), 8);

    ASSERT_TRUE(driver.runUntil([&] { return adding->calls > 0; }));
    EXPECT_EQ(textOf(adding->error), cancelledText);
    // Dropping the attempt leaves the session on B active, with nothing parked and no second
    // connected event.
    EXPECT_EQ(workspace.remotePath(), RemotePath::absolute("/B"));
    EXPECT_TRUE(workspace.otherSessions().empty());
    EXPECT_FALSE(workspace.remoteBusy());
    EXPECT_EQ(actionsOf(workspace.events()), std::vector<Action>{Action::connected});
}

TEST_F(SlowListing, AnUnsavedRecentListLeavesTheConnectionCommitted) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, connection, RemotePath::absolute("/B")), nullptr);
    // Waits until the first connection is in the recent list before the triggers that make later
    // saves fail are added.
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.recentConnections().empty(); }));
    auto raw = rawDatabase();
    // The save is made to fail whether it adds a row or changes one. Other kinds of record are not
    // affected.
    for (const char* event : {"INSERT", "UPDATE"})
        raw->execute(
            std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
            " ON records WHEN NEW.kind='recent' BEGIN SELECT RAISE(ABORT,'injected'); END");

    // Connecting still reports success: the failed save shows up later, as the workspace's error,
    // and does not undo the connection.
    ASSERT_EQ(connectTo(driver, workspace, connection, RemotePath::absolute("/A/inner")), nullptr);
    ASSERT_TRUE(driver.runUntil([&] { return workspace.error().has_value(); }));
    EXPECT_EQ(workspace.error(), "Connected, but the recent connection list could not be saved.");
    EXPECT_TRUE(workspace.connection());
    EXPECT_EQ(workspace.remotePath(), RemotePath::absolute("/A/inner"));
}

TEST(SessionSwitching, EachSessionComesBackWithItsFolderAndHistory) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    testing::MainThreadDriver driver;
    testing::OpenSshServer first;
    testing::OpenSshServer second;
    for (const testing::OpenSshServer* server : {&first, &second}) {
        makeFolder(server->rootFile("top/deep"));
        testing::writeTextFile(server->rootFile("top/deep/" + std::to_string(server->port())), "");
    }
    auto deep = [](const testing::OpenSshServer& server) {
        return RemotePath::absolute(server.remotePath("top/deep"));
    };
    auto top = [](const testing::OpenSshServer& server) {
        return RemotePath::absolute(server.remotePath("top"));
    };
    WorkspaceModel workspace(nullptr, folder.file("workspace"));

    // Leaves the two sessions with opposite histories: the first at top with deep behind it, the
    // second at deep with top ahead of it. A mix-up between them would show in the path or in
    // either list.
    ASSERT_EQ(connectTo(driver, workspace, sshConnection(first), deep(first)), nullptr);
    workspace.navigate(WorkspaceModel::Pane::remote, 0);
    settle(driver, workspace);
    workspace.beginAdditionalSession();
    workspace.setShowConnect(false);
    ASSERT_EQ(connectTo(driver, workspace, sshConnection(second), deep(second)), nullptr);
    workspace.navigate(WorkspaceModel::Pane::remote, 0);
    settle(driver, workspace);
    workspace.navigate(WorkspaceModel::Pane::remote, -1);
    settle(driver, workspace);
    ASSERT_EQ(workspace.otherSessions().size(), 1u);
    const Uuid secondID = workspace.activeSessionID();

    struct Expected {
        const testing::OpenSshServer* server;
        RemotePath shown;
        std::vector<RemotePath> back;
        std::vector<RemotePath> forward;
    };
    const Expected switches[] = {
        {&first, top(first), {deep(first)}, {}},
        {&second, deep(second), {}, {top(second)}},
        {&first, top(first), {deep(first)}, {}},
    };
    for (const Expected& expected : switches) {
        // A copy, because switching changes the list it comes from. With two sessions the front
        // entry is the one not being shown.
        const ParkedSession parked = workspace.otherSessions().front();
        const Uuid leaving = workspace.activeSessionID();
        workspace.switchSession(parked);
        // The rows of the session being left must be gone at once, before the other server has
        // answered.
        EXPECT_TRUE(workspace.remoteRows().empty());
        settle(driver, workspace);
        EXPECT_EQ(workspace.activeSessionID(), parked.id);
        EXPECT_EQ(workspace.connection()->port(), expected.server->port());
        EXPECT_EQ(workspace.remotePath(), expected.shown);
        EXPECT_EQ(workspace.remoteBack(), expected.back);
        EXPECT_EQ(workspace.remoteForward(), expected.forward);
        ASSERT_EQ(workspace.otherSessions().size(), 1u);
        // The session just left takes the free place under its own id, so the next round switches
        // back to it.
        EXPECT_EQ(workspace.otherSessions().front().id, leaving);
    }
    EXPECT_NE(workspace.activeSessionID(), secondID);
    // Three switches have added no events: bringing a session back does not count as connecting.
    EXPECT_EQ(actionsOf(workspace.events()),
              (std::vector<Action>{Action::connected, Action::connected}));

    workspace.disconnect();
    // The second call finds nothing connected and must not record another disconnect. The parked
    // session stays.
    workspace.disconnect();
    EXPECT_EQ(actionsOf(workspace.events()),
              (std::vector<Action>{Action::connected, Action::connected, Action::disconnected}));
    EXPECT_EQ(workspace.otherSessions().size(), 1u);
    EXPECT_EQ(workspace.remotePath(), RemotePath::root());
    EXPECT_EQ(workspace.connection(), std::nullopt);

    // Not connected: the parked session is just brought back.
    workspace.switchSession(workspace.otherSessions().front());
    // With no active session there is nothing to park in exchange, so the list becomes empty.
    EXPECT_TRUE(workspace.otherSessions().empty());
    settle(driver, workspace);
    EXPECT_EQ(workspace.remotePath(), deep(second));
}

// The same mismatch has two results. Found while refreshing a session, it ends that session and
// shows the error; found while connecting, it goes back to the caller and leaves the shown session
// alone.
TEST(HostKeyChange, DisconnectsASessionButOnlyFailsAnAttempt) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    testing::MainThreadDriver driver;
    testing::OpenSshServer server;
    testing::writeTextFile(server.rootFile("file"), "x");
    // Holds the fingerprint from before the restart and is used again afterwards as the outdated
    // pin.
    const Connection pinned = sshConnection(server);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    WorkspaceModel& other = workspace.registerChild();
    ASSERT_EQ(connectTo(driver, workspace, pinned), nullptr);
    ASSERT_EQ(connectTo(driver, other, pinned), nullptr);
    ASSERT_FALSE(workspace.remoteRows().empty());
    // Gives the disconnect a selection to clear.
    workspace.setRemoteSelection({workspace.remoteRows().front().id()});

    server.restartWithNewHostKey();
    workspace.refresh(WorkspaceModel::Pane::remote);
    settle(driver, workspace);
    const TervalaneError mismatch(TervalaneError::Case::sshHostKeyMismatch);
    // A reference, so the check at the end sees later entries too. The root's list also receives
    // the events of its child window.
    const auto& events = workspace.events();
    ASSERT_EQ(actionsOf(events),
              (std::vector<Action>{Action::connected, Action::connected, Action::listingFailed,
                                   Action::disconnected}));
    EXPECT_EQ(events[2].code, "60/0");
    EXPECT_EQ(workspace.connection(), std::nullopt);
    EXPECT_TRUE(workspace.remoteRows().empty());
    EXPECT_TRUE(workspace.remoteSelection().empty());
    EXPECT_EQ(workspace.remotePath(), RemotePath::root());
    EXPECT_EQ(workspace.error(), mismatch.description());

    // A new attempt with the old pin fails alone: the shown session stays.
    const std::vector<FileRow> shown = other.remoteRows();
    EXPECT_EQ(textOf(connectTo(driver, other, pinned)), mismatch.description());
    // The message goes only to the attempt's outcome; the window shows no error.
    EXPECT_EQ(other.error(), std::nullopt);
    EXPECT_TRUE(other.connection());
    EXPECT_EQ(other.remoteRows(), shown);
    // The child's failed attempt adds a listing failure but no disconnect.
    EXPECT_EQ(actionsOf(events),
              (std::vector<Action>{Action::connected, Action::connected, Action::listingFailed,
                                   Action::disconnected, Action::listingFailed}));
    EXPECT_EQ(events.back().code, "60/0");
}

} // namespace
} // namespace tervalane
