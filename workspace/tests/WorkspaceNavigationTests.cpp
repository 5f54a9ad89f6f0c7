/*
 * Walks the remote and the local pane through typed paths, back, forward and up, and checks the
 * shown folder, both history lists and the busy state after each move. The remote pane talks to an
 * OpenSSH test server whose folders are made on disk, the local one reads a temporary directory.
 * The step tables are sequences: each row starts from the state the previous one left, so rows
 * cannot be reordered or removed alone. Further tests cover commands given during a connection
 * attempt, refreshes during a read, and the end of focus requests.
 */
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/NavigationTesting.h"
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

// A server folder P holding the folders A, B, C and D, and a local root L
// holding a/b and c.
class Navigating : public testing::WorkspaceTest {
protected:
    Navigating() {
        for (const char* name : {"A", "B", "C", "D"})
            std::filesystem::create_directories(server.server().rootFile(name));
        for (const char* name : {"a/b", "c"})
            std::filesystem::create_directories(local(name));
    }
    ~Navigating() override {
        gate.open();
        // The gate goes with the fixture, so no reader may be left inside it.
        while (gate.waiting() > 0)
            std::this_thread::yield();
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    // Without a name this is P itself, the folder the steps start from.
    RemotePath remote(const std::string& name = "") const {
        return name.empty() ? server.parent() : server.parent().appending(name);
    }
    std::string local(const std::string& below = "") const {
        return below.empty() ? localRoot : localRoot + "/" + below;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    void settleLocal(WorkspaceModel& workspace) {
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.localBusy(); }));
    }

    testing::ServerConnection server{testing::Server::openSsh};
    const std::string localRoot = folder.file("L");
    testing::WorkerGate gate;
};

TEST_F(Navigating, TheServerHistoryMovesWithAcceptedListingsOnly) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), remote()), nullptr);
    struct Step {
        // A typed path (a browse), else a direction.
        const char* typed;
        int direction;
        RemotePath shown;
        std::vector<RemotePath> back;
        std::vector<RemotePath> forward;
    };
    const RemotePath p = remote(), a = remote("A"), b = remote("B"), c = remote("C"),
                     d = remote("D");
    // Both lists keep the nearest folder last. From C, two steps back leave A shown and forward
    // {C, B}; one step forward takes B off the end and leaves {C}. Typing ../D then adds B to the
    // back list and clears forward.
    const Step steps[] = {
        {"A", 0, a, {p}, {}},          {"../B", 0, b, {p, a}, {}},    {"../C", 0, c, {p, a, b}, {}},
        {nullptr, -1, b, {p, a}, {c}}, {nullptr, -1, a, {p}, {c, b}}, {nullptr, 1, b, {p, a}, {c}},
        {"../D", 0, d, {p, a, b}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : std::to_string(step.direction));
        if (step.typed) {
            workspace.go(step.typed, Pane::remote, std::nullopt);
        } else {
            ASSERT_TRUE(workspace.canGo(Pane::remote, step.direction));
            workspace.navigate(Pane::remote, step.direction);
        }
        // Busy: every direction is refused until the listing is in.
        ASSERT_TRUE(workspace.remoteBusy());
        for (int direction : {-1, 0, 1})
            EXPECT_FALSE(workspace.canGo(Pane::remote, direction));
        // A command given while busy must be ignored. If it were carried out or queued, the folder
        // shown below would be the wrong one.
        workspace.navigate(Pane::remote, -1);
        settle(driver, workspace);
        EXPECT_EQ(workspace.remotePath(), step.shown);
        EXPECT_EQ(workspace.remoteBack(), step.back);
        EXPECT_EQ(workspace.remoteForward(), step.forward);
    }

    // Back into a folder removed meanwhile: the listing fails and nothing moves.
    std::filesystem::remove(server.server().rootFile("B"));
    // B is the last entry of the back list. As its listing fails, D stays shown and B stays on the
    // list, though the folder no longer exists.
    workspace.navigate(Pane::remote, -1);
    settle(driver, workspace);
    EXPECT_TRUE(workspace.error().has_value());
    EXPECT_EQ(workspace.remotePath(), d);
    EXPECT_EQ(workspace.remoteBack(), (std::vector<RemotePath>{p, a, b}));
    EXPECT_TRUE(workspace.remoteForward().empty());

    // At the server root only the lists count.
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), RemotePath::root()), nullptr);
    // The root has no parent to go up to, and the new connection has started with an empty back
    // list.
    EXPECT_FALSE(workspace.canGo(Pane::remote, 0));
    // This folder is already shown, so no listing starts and nothing is added to the history.
    workspace.go("/", Pane::remote, std::nullopt);
    EXPECT_FALSE(workspace.remoteBusy());
    EXPECT_FALSE(workspace.canGo(Pane::remote, -1));
}

TEST_F(Navigating, DuringAConnectionAttemptOnlyTheFocusMoves) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), remote("A")), nullptr);
    // The attempt's own listing keeps the pane busy; the moment it is in,
    // before the attempt ends, is the one left to a command.
    struct Seen {
        // The defaults are the opposite of what is expected, so values never filled in cannot pass
        // the checks.
        bool asked = false;
        Pane focused = Pane::local;
        bool listing = true;
        std::exception_ptr error;
    } seen;
    const QMetaObject::Connection watching =
        QObject::connect(&workspace, &WorkspaceModel::changed, &workspace, [&] {
            // Picks the one moment when the attempt is still running but its listing is in.
            if (seen.asked || !workspace.connecting() || workspace.remoteBusy())
                return;
            // Set before the commands, so that a changed() raised by one of them does not run this
            // handler again.
            seen.asked = true;
            workspace.setFocusedPane(Pane::local);
            // Going up is possible as far as the pane is concerned, so only the running attempt
            // can hold the command back.
            EXPECT_TRUE(workspace.canGo(Pane::remote, 0));
            workspace.navigate(Pane::remote, 0);
            seen.focused = workspace.focusedPane();
            workspace.refresh(Pane::remote);
            // An exception must not leave a slot called by Qt, so it is carried out and checked
            // after the attempt.
            try {
                workspace.go("/", Pane::remote, std::nullopt);
            } catch (...) {
                seen.error = std::current_exception();
            }
            seen.listing = workspace.remoteBusy();
        });
    const std::exception_ptr connected =
        connectTo(driver, workspace, server.connection(), remote("C"));
    QObject::disconnect(watching);
    ASSERT_EQ(connected, nullptr);
    ASSERT_TRUE(seen.asked);
    EXPECT_EQ(seen.focused, Pane::remote);
    EXPECT_FALSE(seen.listing);
    EXPECT_EQ(seen.error, nullptr);
    settle(driver, workspace);
    // Neither the step up nor the typed path may have taken effect, not even late.
    EXPECT_EQ(workspace.remotePath(), remote("C"));
}

TEST_F(Navigating, TheLocalHistoryStaysInsideTheRoot) {
    WorkspaceModel& workspace = start();
    EXPECT_FALSE(workspace.canGo(Pane::local, 0)) << "no folder";
    ASSERT_EQ(LocalChoice(workspace, local()).outcome(driver), "success");
    EXPECT_FALSE(workspace.canGo(Pane::local, 0)) << "the root";
    struct Step {
        const char* typed;
        int direction;
        std::string shown;
        std::vector<std::string> back;
        std::vector<std::string> forward;
    };
    const std::string l = local(), a = local("a"), b = local("a/b"), c = local("c");
    // Going up counts as a new visit, unlike back: from a/b up to a, the back list grows to {L, a,
    // a/b} and forward stays empty. One step back then shows a/b again and puts a on the forward
    // list.
    const Step steps[] = {
        {"a", 0, a, {l}, {}},
        {"b", 0, b, {l, a}, {}},
        {nullptr, 0, a, {l, a, b}, {}},
        {nullptr, -1, b, {l, a}, {a}},
        {nullptr, -1, a, {l}, {a, b}},
        {nullptr, 1, b, {l, a}, {a}},
        {"../../c", 0, c, {l, a, b}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : std::to_string(step.direction));
        if (step.typed) {
            workspace.go(step.typed, Pane::local, std::nullopt);
        } else {
            ASSERT_TRUE(workspace.canGo(Pane::local, step.direction));
            workspace.navigate(Pane::local, step.direction);
        }
        ASSERT_TRUE(workspace.localBusy());
        // Even up is refused while a listing runs, since the folder it would start from is about
        // to change.
        for (int direction : {-1, 0, 1})
            EXPECT_FALSE(workspace.canGo(Pane::local, direction));
        settleLocal(workspace);
        EXPECT_EQ(workspace.localDirectory(), step.shown);
        EXPECT_EQ(workspace.localBack(), step.back);
        EXPECT_EQ(workspace.localForward(), step.forward);
        EXPECT_EQ(workspace.focusedPane(), Pane::local);
    }
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(Navigating, ALocalRefreshDuringAListingReadsOnceMoreAfterwards) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(LocalChoice(workspace, local()).outcome(driver), "success");
    int reads = 0;
    workspace.setLocalReadPause([&](const std::string& reading) {
        if (reading == local("a")) {
            // Counted before the gate, so a read that is still held is already included.
            ++reads;
            gate.pass();
        }
    });
    gate.close();
    workspace.go("a", Pane::local, std::nullopt);
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    // Two refreshes during one read are folded into a single further read: 1 held + 1 afterwards =
    // 2 in all.
    workspace.refresh(Pane::local);
    workspace.refresh(Pane::local);
    // Neither refresh may start a read beside the one being held.
    EXPECT_EQ(gate.waiting(), 1);
    gate.open();
    ASSERT_TRUE(driver.runUntil([&] { return reads == 2 && !workspace.localBusy(); }));
    // Gives a surplus third read the chance to show itself before the count is checked again.
    driver.drain();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(workspace.localDirectory(), local("a"));
    // Only the move from L to a is recorded; reading the same folder again adds no entry.
    EXPECT_EQ(workspace.localBack(), std::vector<std::string>{local()});
}

// The focus request's end as the model sees it; the widget checks are the
// browser table's.
TEST_F(Navigating, AFocusRequestEndsOnceAndMovesTheFocusOnlyForItsOwnWindow) {
    WorkspaceModel& workspace = start();
    testing::TestWindow window;
    testing::TestWindow other;
    // The meanwhile step runs between the request and its end. The focus moves only if the browser
    // took it and the workspace is still open in the window the request was made for.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool tookFocus;
        Pane focused;
    };
    const Case cases[] = {
        {"taken", [] {}, true, Pane::local},
        {"not taken", [] {}, false, Pane::remote},
        {"window closed", [&] { workspace.setClosedWindow(true); }, true, Pane::remote},
        {"another window", [&] { workspace.setWorkspaceWindow(&other); }, true, Pane::remote},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Undo what the previous case left behind, such as a closed or exchanged window.
        workspace.setClosedWindow(false);
        workspace.setWorkspaceWindow(&window);
        workspace.setFocusedPane(Pane::remote);
        workspace.focusBrowser(Pane::local);
        const auto request = workspace.browserFocusRequest();
        ASSERT_TRUE(request);
        test.meanwhile();
        workspace.finishBrowserFocus(request->id(), test.tookFocus);
        // The request is over in all four cases, also when the focus did not move.
        EXPECT_EQ(workspace.browserFocusRequest(), nullptr);
        EXPECT_EQ(workspace.focusedPane(), test.focused);
    }

    // An older request's end leaves the newer one alone.
    workspace.setClosedWindow(false);
    workspace.setWorkspaceWindow(&window);
    workspace.focusBrowser(Pane::local);
    // The id is copied, because the next call replaces the request it came from.
    const Uuid older = workspace.browserFocusRequest()->id();
    workspace.focusBrowser(Pane::local);
    const auto newer = workspace.browserFocusRequest();
    workspace.finishBrowserFocus(older, true);
    EXPECT_EQ(workspace.browserFocusRequest(), newer);
    // Still remote from the last case: the older id must neither end the newer request nor move
    // the focus.
    EXPECT_EQ(workspace.focusedPane(), Pane::remote);
}

} // namespace
} // namespace tervalane
