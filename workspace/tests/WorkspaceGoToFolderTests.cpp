/*
 * Drives WorkspaceModel's go-to-folder requests against an OpenSSH test server and a temporary
 * local tree. A test opens a request with beginGoToFolder, passes typed text and that request to
 * go, and closes the sheet by clearing the request. For a local folder outside the root,
 * finishGoToFolder must follow, and the folder chooser then opens in a later event turn. Results
 * are compared as text: "success" or the message that go threw. The fixture's window, chooser and
 * gate are shared state that the tests switch to bring about refusals and busy panes.
 */
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <cerrno>
#include <filesystem>
#include <thread>

namespace tervalane {
namespace {

using testing::connectTo;
using testing::LocalChoice;
using testing::settle;
using Pane = WorkspaceModel::Pane;
using Request = WorkspaceModel::FolderRequest;

// Built from the error cases themselves, so rewording a description does not break these tests,
// while throwing a different case does.
const std::string cancelledText = TervalaneError(TervalaneError::Case::cancelled).description();
const std::string unsafeText = TervalaneError(TervalaneError::Case::unsafeLocalItem).description();

// "success" or what the call threw.
template <class Call> std::string outcomeOf(Call call) {
    // Only exceptions derived from std::exception become text. The comparisons below rely on
    // what() giving the same words as description().
    try {
        call();
        return "success";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A shown, key window with a recording folder chooser; a server folder P
// holding A and B; a local root L holding the folder a, the file f and a
// link to a, and a folder O outside L.
class GoingToAFolder : public testing::WorkspaceTest {
protected:
    GoingToAFolder() {
        for (const char* name : {"A", "B"})
            std::filesystem::create_directories(server.server().rootFile(name));
        // Creating L/a creates L along the way, so the file and the link below have a parent.
        std::filesystem::create_directories(local("a"));
        std::filesystem::create_directories(outside);
        testing::writeLocalFile(local("f"));
        // The target is a folder inside L, so a refusal of this path is due to the link itself and
        // not to where it leads.
        std::filesystem::create_symlink(local("a"), local("link"));
    }
    ~GoingToAFolder() override {
        // A held read keeps its worker waiting at the gate, so the gate opens first and the loop
        // waits until no worker is left there. This has to happen before the members, the gate
        // among them, are destroyed.
        gate.open();
        while (gate.waiting() > 0)
            std::this_thread::yield();
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    WorkspaceModel& startWithWindow() {
        // go offers an outside folder through this window and chooser, so both are set before a
        // test types anything. The workspace gets a plain pointer to the window, which stays owned
        // by the fixture.
        WorkspaceModel& workspace = start();
        workspace.setWorkspaceWindow(&window);
        workspace.setFolderChooser(chooser);
        return workspace;
    }
    void chooseRoot(WorkspaceModel& workspace) {
        // A failed assertion returns from this helper only: the test is marked as failed, but its
        // caller runs on.
        ASSERT_EQ(LocalChoice(workspace, local()).outcome(driver), "success");
    }
    void settleLocal(WorkspaceModel& workspace) {
        // Waits for the pane to be idle, not for a particular result. After a refused path nothing
        // was started and the condition already holds.
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.localBusy(); }));
    }
    // The open sheet's request for the pane.
    Request open(WorkspaceModel& workspace, Pane pane) {
        // The workspace may decline to open a sheet, as it does for the server pane while not
        // connected. The expectation then fails, and an empty request is returned instead of
        // reading an empty optional.
        workspace.beginGoToFolder(pane);
        EXPECT_TRUE(workspace.folderRequest());
        return workspace.folderRequest().value_or(Request{});
    }
    // Types a path outside the root into the open local sheet and closes it.
    Request typeOutsideAndClose(WorkspaceModel& workspace) {
        // With a request, go accepts the outside folder without opening the chooser. The folder is
        // remembered until finishGoToFolder is called, which is left to the test.
        const Request request = open(workspace, Pane::local);
        EXPECT_EQ(outcomeOf([&] { workspace.go(outside, request); }), "success");
        workspace.setFolderRequest(std::nullopt);
        return request;
    }
    // An empty argument gives L without a trailing slash, the form localDirectory reports, so the
    // two compare equal as strings.
    std::string local(const std::string& below = "") const {
        return below.empty() ? localRoot : localRoot + "/" + below;
    }

    testing::ServerConnection server{testing::Server::openSsh};
    const std::string localRoot = folder.file("L");
    const std::string outside = folder.file("O");
    testing::TestWindow window;
    // Keeps each opened chooser with its request, window and answer callback, so a test decides
    // when and how to answer.
    std::shared_ptr<testing::RecordingChooser> chooser =
        std::make_shared<testing::RecordingChooser>();
    // While closed it holds chosen directory reads on their worker, which keeps a pane listing for
    // as long as a test needs.
    testing::WorkerGate gate;
};

TEST_F(GoingToAFolder, OnTheServerTheCurrentFolderIsNothingAndTheRootHasNoParent) {
    WorkspaceModel& workspace = startWithWindow();
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), server.parent()), nullptr);
    const Request request = open(workspace, Pane::remote);
    // The request is a snapshot of the pane it was opened for: the folder as text and as a path,
    // and no local directory for the server pane.
    EXPECT_EQ(request.current, server.parent().display());
    EXPECT_EQ(request.remotePath, server.parent());
    EXPECT_EQ(request.localDirectory, std::nullopt);
    EXPECT_EQ(workspace.latestFolderRequestID(), request.id);
    // Focus goes to the other pane, so the check after the loop can tell that these calls did
    // nothing; a real move focuses its own pane.
    workspace.setFocusedPane(Pane::local);
    // All three lead to the folder already shown: A/.. goes down into A and up again to P. None
    // starts a listing or uses up the request, which serves again for A below.
    for (const std::string& same :
         {std::string("."), server.parent().display(), std::string("A/..")}) {
        EXPECT_EQ(outcomeOf([&] { workspace.go(same, request); }), "success") << same;
        EXPECT_FALSE(workspace.remoteBusy()) << same;
    }
    EXPECT_EQ(workspace.focusedPane(), Pane::local);

    EXPECT_EQ(outcomeOf([&] { workspace.go("A", request); }), "success");
    EXPECT_EQ(workspace.focusedPane(), Pane::remote);
    // The driver has not run since the previous go, so A is still being listed. The second go is
    // refused rather than queued, and the pane ends at A.
    EXPECT_EQ(outcomeOf([&] { workspace.go("B", request); }), cancelledText) << "busy";
    settle(driver, workspace);
    EXPECT_EQ(workspace.remotePath(), server.parent().appending("A"));
    // P appears once: the three calls that stayed in the same folder added nothing to the history.
    EXPECT_EQ(workspace.remoteBack(), std::vector<RemotePath>{server.parent()});

    workspace.setFolderRequest(std::nullopt);
    ASSERT_EQ(connectTo(driver, workspace, server.connection(), RemotePath::root()), nullptr);
    // Resolving .. at the root throws in RemotePath, and go passes the same text on. The assertion
    // first rules out that both sides merely say "success".
    const std::string aboveTheRoot = outcomeOf([] { RemotePath::root().resolving(".."); });
    ASSERT_NE(aboveTheRoot, "success");
    EXPECT_EQ(outcomeOf([&] { workspace.go("..", open(workspace, Pane::remote)); }), aboveTheRoot);
}

// Each case opens a sheet at P, changes one thing and then submits B with the outdated request. It
// must be cancelled without starting a listing or moving the pane.
TEST_F(GoingToAFolder, TheServerSheetIsCancelledOnceItsPaneChanged) {
    testing::ServerConnection elsewhere{testing::Server::openSsh};
    WorkspaceModel& workspace = startWithWindow();
    struct Case {
        const char* what;
        std::function<void(const Request&)> meanwhile;
    };
    const Case cases[] = {
        {"the pane moved",
         [&](const Request&) {
             // Without a request, go moves the pane directly, so the sheet's request still names P
             // while the pane shows A.
             workspace.go("A", Pane::remote, std::nullopt);
             settle(driver, workspace);
         }},
        {"reconnected to another server",
         [&](const Request&) {
             // A name typed for the first server must not be looked up on the second one.
             ASSERT_EQ(connectTo(driver, workspace, elsewhere.connection(), elsewhere.parent()),
                       nullptr);
         }},
        {"the sheet closed",
         [&](const Request&) {
             workspace.setFolderRequest(std::nullopt);
         }},
        {"another sheet",
         [&](const Request&) {
             // Pane and folder are the same as before, so only the identity of the request tells
             // the old sheet from the new one.
             workspace.setFolderRequest(std::nullopt);
             workspace.beginGoToFolder(Pane::remote);
         }},
        {"the window closed",
         [&](const Request&) {
             workspace.setClosedWindow(true);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A closed window or an open sheet left by the previous case would decide this one too.
        // Reconnecting brings the pane back to P after the cases that moved it.
        workspace.setClosedWindow(false);
        workspace.setFolderRequest(std::nullopt);
        ASSERT_EQ(connectTo(driver, workspace, server.connection(), server.parent()), nullptr);
        const Request request = open(workspace, Pane::remote);
        test.meanwhile(request);
        // Read after the change, because two of the cases move the pane themselves; what matters
        // is that go leaves it there.
        const RemotePath shown = workspace.remotePath();
        EXPECT_EQ(outcomeOf([&] { workspace.go("B", request); }), cancelledText);
        EXPECT_FALSE(workspace.remoteBusy());
        EXPECT_EQ(workspace.remotePath(), shown);
    }
}

TEST_F(GoingToAFolder, ALocalPathIsCheckedBeforeItIsListed) {
    WorkspaceModel& workspace = startWithWindow();
    chooseRoot(workspace);
    struct Case {
        std::string typed;
        std::string outcome;
        // Listed afterwards; none: nothing is listed.
        std::optional<std::string> shown;
    };
    // The order matters, because relative text starts from the folder the previous case left. The
    // pane shows L until "a/" moves it to L/a; from there "../a/./../" goes up to L, down to L/a
    // and up again to L. The link is refused even with "/." behind it, and "~" is an ordinary name
    // that does not exist, not the home folder.
    const Case cases[] = {
        {"", unsafeText, std::nullopt},
        {"a\tb", unsafeText, std::nullopt},
        {"a\x7f", unsafeText, std::nullopt},
        {"link", unsafeText, std::nullopt},
        {local("link") + "/.", unsafeText, std::nullopt},
        {"f", TervalaneError::localIO(ENOTDIR).description(), std::nullopt},
        {"missing", TervalaneError::localIO(ENOENT).description(), std::nullopt},
        {"~", TervalaneError::localIO(ENOENT).description(), std::nullopt},
        {".", "success", std::nullopt},
        {local() + "//", "success", std::nullopt},
        {"a/", "success", local("a")},
        {"../a/./../", "success", local()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.typed);
        const Request request = open(workspace, Pane::local);
        EXPECT_EQ(request.current, workspace.localDirectory());
        EXPECT_EQ(outcomeOf([&] { workspace.go(test.typed, request); }), test.outcome);
        // Checked before the driver runs again, so a listing started by go still shows as busy.
        // Refused text and the folder already shown leave the pane idle.
        EXPECT_EQ(workspace.localBusy(), test.shown.has_value());
        settleLocal(workspace);
        if (test.shown) {
            EXPECT_EQ(workspace.localDirectory(), test.shown);
        }
        // An open sheet is kept by beginGoToFolder, so without this the next case would get the
        // old request with the old folder.
        workspace.setFolderRequest(std::nullopt);
    }
    // No case may fall through to the chooser. Refusals reach the caller as exceptions, and the
    // workspace's own error stays empty.
    EXPECT_TRUE(chooser->opened.empty());
    EXPECT_EQ(workspace.error(), std::nullopt);

    // Nothing is typed into a pane that is listing.
    holdReadsOf(workspace, gate, local("a"));
    gate.close();
    workspace.go("a", Pane::local, std::nullopt);
    // One waiting read proves that the worker has reached the gate, so the pane stays busy until
    // it opens.
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    // L is a valid folder, so the refusal comes from the running listing alone.
    EXPECT_EQ(outcomeOf([&] { workspace.go(local(), Pane::local, std::nullopt); }), unsafeText);
    gate.open();
    settleLocal(workspace);
}

TEST_F(GoingToAFolder, AFolderOutsideTheRootIsOfferedOnlyOnceTheSheetIsGone) {
    WorkspaceModel& workspace = startWithWindow();
    chooseRoot(workspace);

    // Typed into the path control: the chooser at once.
    EXPECT_EQ(outcomeOf([&] { workspace.go(outside, Pane::local, std::nullopt); }), "success");
    ASSERT_EQ(chooser->opened.size(), 1u);
    EXPECT_EQ(chooser->opened[0].request.startFolder, outside);
    // Answering with nothing cancels the chooser. L stays the root, so O is still outside it for
    // the second half.
    chooser->opened[0].answer(std::nullopt);

    // Typed into the sheet: after it closed, in a later turn.
    typeOutsideAndClose(workspace);
    EXPECT_EQ(chooser->opened.size(), 1u);
    // This schedules the chooser without opening it, hence the unchanged count; drain runs the
    // later turn in which it appears.
    workspace.finishGoToFolder();
    EXPECT_EQ(chooser->opened.size(), 1u);
    driver.drain();
    ASSERT_EQ(chooser->opened.size(), 2u);
    EXPECT_EQ(chooser->opened[1].request.startFolder, outside);
    EXPECT_EQ(chooser->opened[1].window, &window);
    // Taken once.
    workspace.finishGoToFolder();
    driver.drain();
    EXPECT_EQ(chooser->opened.size(), 2u);

    // The answer makes the folder the root.
    chooser->opened[1].answer(outside);
    // The new root is taken over asynchronously and its listing may still run then, so the pane is
    // settled before its folder is compared.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.localRoot() == outside; }));
    settleLocal(workspace);
    EXPECT_EQ(workspace.localDirectory(), outside);
    EXPECT_EQ(workspace.error(), std::nullopt);
}

// An accepted folder is withdrawn when something changes before finishGoToFolder or between that
// call and drain. The second kind shows that the conditions are checked again when the deferred
// turn runs.
TEST_F(GoingToAFolder, AFolderOutsideTheRootIsNotOfferedOnceTheWorkspaceChanged) {
    WorkspaceModel& workspace = startWithWindow();
    chooseRoot(workspace);
    struct Case {
        const char* what;
        // Between closing the sheet and finishGoToFolder, or after it.
        std::function<void()> before;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"a session change",
         [&] {
             // The typed folder is local, yet a new server session alone is enough to drop it.
             ASSERT_EQ(connectTo(driver, workspace, server.connection(), server.parent()), nullptr);
         },
         [] {
         }},
        {"a local folder change",
         [&] {
             // Goes into L/a and back to L, so the pane ends where it began; the change itself
             // counts, not a different folder.
             workspace.go("a", Pane::local, std::nullopt);
             settleLocal(workspace);
             workspace.navigate(Pane::local, -1);
             settleLocal(workspace);
         },
         [] {
         }},
        {"a newer sheet", [] {},
         [&] {
             workspace.beginGoToFolder(Pane::local);
         }},
        {"a new sheet first", [&] { workspace.beginGoToFolder(Pane::local); },
         [] {
         }},
        {"a sheet on the window", [] {},
         [&] {
             window.sheet = true;
         }},
        {"another key window", [] {},
         [&] {
             window.key = false;
         }},
        {"the window closed", [] {},
         [&] {
             workspace.setClosedWindow(true);
         }},
        {"a child changing files", [] {},
         [&] {
             // The child is the one changing files, but the offer of its parent workspace is held
             // back too.
             workspace.registerChild().setChangingFiles(true);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        typeOutsideAndClose(workspace);
        test.before();
        workspace.finishGoToFolder();
        test.after();
        driver.drain();
        EXPECT_TRUE(chooser->opened.empty());
        // Back to a plain workspace for the next case.
        workspace.setFolderRequest(std::nullopt);
        workspace.setClosedWindow(false);
        window.sheet = false;
        window.key = true;
        // Releasing a child changes the map, so each round takes the first entry anew instead of
        // iterating over it.
        while (!workspace.childWindows().empty())
            workspace.releaseChild(workspace.childWindows().begin()->first);
    }
}

// Here go itself refuses while the text is being submitted, whereas the previous test withdraws a
// folder that was already accepted.
TEST_F(GoingToAFolder, AFolderOutsideTheRootIsRefusedWhenItCannotBeOffered) {
    WorkspaceModel& workspace = startWithWindow();
    chooseRoot(workspace);
    const Request request = open(workspace, Pane::local);
    window.visible = false;
    EXPECT_EQ(outcomeOf([&] { workspace.go(outside, request); }), cancelledText) << "hidden";
    // Visible again before the next check, so that the busy child is its only possible reason.
    window.visible = true;
    WorkspaceModel& child = workspace.registerChild();
    child.setChangingFiles(true);
    EXPECT_EQ(outcomeOf([&] { workspace.go(outside, request); }), cancelledText) << "busy";
    EXPECT_EQ(outcomeOf([&] { workspace.go(outside, Pane::local, std::nullopt); }), cancelledText);
    // With the child quiet and the sheet closed nothing else holds the chooser back, so an empty
    // list shows that the refused calls left no folder behind.
    child.setChangingFiles(false);
    workspace.setFolderRequest(std::nullopt);
    workspace.finishGoToFolder();
    driver.drain();
    EXPECT_TRUE(chooser->opened.empty());
}

TEST_F(GoingToAFolder, AnOpenSheetHoldsBackSavedPlaces) {
    WorkspaceModel& workspace = startWithWindow();
    chooseRoot(workspace);
    EXPECT_TRUE(workspace.canOpenLocalPlace());
    open(workspace, Pane::local);
    EXPECT_FALSE(workspace.canOpenLocalPlace());
    workspace.beginGoToFolder(Pane::remote);
    // The second call is ignored, neither replacing the open local sheet nor waiting for its turn.
    EXPECT_EQ(workspace.folderRequest()->pane, Pane::local) << "one sheet at a time";
    workspace.setFolderRequest(std::nullopt);
    EXPECT_TRUE(workspace.canOpenLocalPlace());
    // Not connected: no server sheet.
    workspace.beginGoToFolder(Pane::remote);
    EXPECT_EQ(workspace.folderRequest(), std::nullopt);
    EXPECT_EQ(workspace.latestFolderRequestID(), std::nullopt);

    // A place opening when a sheet opens gives up; without one it arrives.
    workspace.setHomeFolderLookup([folder = local("a")] { return folder; });
    // The round with a sheet comes first because it must leave the pane at L; the other one moves
    // it to L/a. The replaced lookup makes home a folder inside the root.
    for (const bool sheet : {true, false}) {
        SCOPED_TRACE(sheet ? "with a sheet" : "without");
        workspace.openCommonLocalDestination(CommonLocalDestination::home);
        // The driver has not run yet, so the place is still on its way when the sheet opens.
        ASSERT_TRUE(workspace.localPlaceNavigation());
        if (sheet)
            workspace.beginGoToFolder(Pane::local);
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.localPlaceNavigation(); }));
        settleLocal(workspace);
        EXPECT_EQ(workspace.localDirectory(), sheet ? local() : local("a"));
        // Giving way to a sheet is silent and leaves no error for the user.
        EXPECT_EQ(workspace.error(), std::nullopt);
        workspace.setFolderRequest(std::nullopt);
    }
}

} // namespace
} // namespace tervalane
