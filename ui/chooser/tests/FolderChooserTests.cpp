/*
 * Drives the local folder chooser and the saved local places through a real workspace, store,
 * window and Qt file dialog. A test asks the workspace for a folder, finds the open dialog among
 * the top-level widgets, accepts or rejects it as a user would, and waits for the workspace to
 * take up the answer. Everything after a request happens in the event loop, so checks follow a
 * wait for the busy flags to clear. The window should be active again between dialogs, because the
 * chooser holds its answer back until the focus returns or a second has passed.
 */
#include "store/LocalPlaceError.h"
#include "store/SiteStore.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "ui/chooser/DialogFolderChooser.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using Pane = WorkspaceModel::Pane;

const std::string plainMessage = "Choose a local folder for browsing and downloads.";
const std::string changedText = "The workspace changed while the folder chooser was open. Finish "
                                "the current operation and choose the local folder again.";

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // Static, because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop until the condition holds, for at most 10 seconds; false means it never did.
[[nodiscard]] bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10000);
}

// A shown, active workspace window over a real store in a fresh home, with
// the real dialog as its chooser, and local folders A and B.
class FolderChooserTest : public ::testing::Test {
protected:
    // The home folder is redirected before the workspace is made, so that nothing is looked up in
    // the real one. The window is shown and active before a test opens a dialog on it.
    FolderChooserTest() {
        environment.home(folder.path());
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        workspace = makeWorkspace();
        // Belongs to the window and not to a particular workspace: one test hands it to a second
        // workspace after the first is gone.
        adapter = new WidgetWorkspaceWindow(window.get());
        workspace->setWorkspaceWindow(adapter);
        window->show();
        activate();
    }
    // Waits while all members are still there, since the conditions read the workspace.
    ~FolderChooserTest() override {
        // The store's work ends before the workspace goes.
        (void)waitFor([&] { return !workspace->localPlacesBusy() && !workspace->localBusy(); });
        // Gives events that are already posted a chance to run before the members go.
        QTest::qWait(50);
    }

    // Each call uses the same "workspace" folder, so a second workspace finds what the first one
    // stored, such as the remembered local folder.
    std::unique_ptr<WorkspaceModel> makeWorkspace() {
        auto made = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        made->setFolderChooser(std::make_shared<DialogFolderChooser>());
        // The capture copies the path, so the lookup does not depend on the fixture.
        made->setHomeFolderLookup([home = home] { return home; });
        return made;
    }
    // The open chooser, or none.
    QFileDialog* dialog() const {
        // A dialog with a parent is still a window of its own and is listed here. A closed one can
        // linger until its deferred deletion, hence the check for visibility.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                return found;
        return nullptr;
    }
    // Returns null after a timeout, with the failure already recorded, so callers assert the
    // pointer before they use it.
    QFileDialog* waitForDialog() {
        EXPECT_TRUE(waitFor([&] { return dialog() != nullptr; }));
        return dialog();
    }
    static std::string startOf(QFileDialog* open) {
        // Encodes the path the way the chooser encodes its answer, so it can be compared with the
        // workspace's folders.
        return QFile::encodeName(open->directory().absolutePath()).toStdString();
    }
    static void accept(QFileDialog* open, const std::string& chosen) {
        // Nothing is selected in the list; in directory mode the dialog then answers with the
        // folder it is showing.
        open->setDirectory(QFile::decodeName(QByteArray::fromStdString(chosen)));
        // Through QDialog, where accept() is public; the file dialog's own runs.
        static_cast<QDialog*>(open)->accept();
    }
    // A complete successful choice: it returns with the folder listed, the pane idle and the
    // window active, ready for the next dialog. It does not fit a choice that is expected to fail,
    // as it waits for the new folder to appear.
    void choose(const std::string& chosen) {
        workspace->presentLocalFolderChooser(std::nullopt);
        QFileDialog* open = waitForDialog();
        ASSERT_TRUE(open);
        accept(open, chosen);
        ASSERT_TRUE(waitFor([&] { return workspace->localDirectory() == chosen; })) << chosen;
        ASSERT_TRUE(waitFor([&] { return !workspace->localBusy(); }));
        activate();
    }
    // The window has the focus again once the dialog is gone.
    void activate() {
        // Without the focus the chooser would deliver the next answer only when the window becomes
        // active or its one-second timer fires.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Saving and opening places is refused until the list is ready, so tests on places start with
    // this. It also serves to reload a list that has become outdated.
    void loadPlaces() {
        workspace->reloadSavedLocalPlaces();
        ASSERT_TRUE(waitFor([&] { return workspace->localPlacesReady(); }));
        ASSERT_TRUE(waitFor([&] { return !workspace->localPlacesBusy(); }));
    }
    void settle() {
        // Includes the navigation to a saved place, which can still be pending while neither busy
        // flag is set, for instance while its dialog is open.
        ASSERT_TRUE(waitFor([&] {
            return !workspace->localPlacesBusy() && !workspace->localBusy() &&
                   !workspace->localPlaceNavigation();
        }));
    }

    // Before any widget.
    QApplication& application = widgetApplication();
    // Members are initialised in this order and destroyed in reverse: the folder must exist before
    // the paths taken from it, and the workspace goes first, ahead of the window and the folder.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string home = folder.path();
    const std::string a = folder.file("A");
    const std::string b = folder.file("B");
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    WidgetWorkspaceWindow* adapter = nullptr;
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(FolderChooserTest, OpensOnTheWindowAtTheGivenFolderElseThePanes) {
    workspace->presentLocalFolderChooser(a);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->parentWidget(), window.get());
    EXPECT_EQ(open->windowModality(), Qt::WindowModal);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(open->windowTitle().toStdString(), plainMessage);
    EXPECT_EQ(open->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(startOf(open), a);
    EXPECT_TRUE(workspace->choosingLocalFolder());
    EXPECT_FALSE(workspace->canChooseLocal());
    // Only one at a time.
    workspace->presentLocalFolderChooser(b);
    // Time for a second dialog to show up, if the request had not been ignored. The one found must
    // still be the first, and accepting it leads to A, not B.
    QTest::qWait(20);
    EXPECT_EQ(dialog(), open);
    accept(open, a);
    ASSERT_TRUE(waitFor([&] { return workspace->localRoot() == a; }));
    EXPECT_FALSE(workspace->choosingLocalFolder());

    // Without a start folder, the pane's; cancelling changes nothing.
    ASSERT_TRUE(waitFor([&] { return !workspace->localBusy(); }));
    workspace->presentLocalFolderChooser(std::nullopt);
    open = waitForDialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(startOf(open), a);
    // Rejecting still delivers an answer, one without a folder, and that ends the choosing state
    // with no error.
    open->reject();
    ASSERT_TRUE(waitFor([&] { return !workspace->choosingLocalFolder(); }));
    EXPECT_EQ(workspace->localRoot(), a);
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(FolderChooserTest, AWorkspaceWithoutAWindowGetsAnApplicationModalDialog) {
    // With no window there is no parent for the dialog and no focus to wait for, so the answer is
    // delivered at once.
    workspace->setWorkspaceWindow(nullptr);
    workspace->presentLocalFolderChooser(b);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->parentWidget(), nullptr);
    EXPECT_EQ(open->windowModality(), Qt::ApplicationModal);
    accept(open, b);
    ASSERT_TRUE(waitFor([&] { return workspace->localRoot() == b; }));
}

TEST_F(FolderChooserTest, AFolderListedWhileItIsOpenIsRefused) {
    // A remembered A, restored by the next window while its chooser is open.
    workspace->presentLocalFolderChooser(a);
    accept(waitForDialog(), a);
    ASSERT_TRUE(waitFor([&] { return workspace->localRoot() == a; }));
    // The next workspace has to find A remembered, so the event loop gets a little longer before
    // this one goes.
    QTest::qWait(100);
    workspace.reset();
    workspace = makeWorkspace();
    workspace->setWorkspaceWindow(adapter);

    workspace->presentLocalFolderChooser(b);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    bool restored = false;
    // The coroutine takes its references as parameters, which live in its frame. Captures would
    // live in the lambda object, which is gone at the end of this statement while the coroutine
    // may still be suspended.
    [](WorkspaceModel& restoring, bool& done) -> QCoro::Task<> {
        co_await restoring.restoreFolderOnce();
        done = true;
    }(*workspace, restored);
    // Only now has the pane changed under the open dialog; accepting earlier would be an ordinary
    // choice of B.
    ASSERT_TRUE(waitFor([&] { return restored && workspace->localDirectory() == a; }));
    accept(open, b);
    ASSERT_TRUE(waitFor([&] { return workspace->error().has_value(); }));
    EXPECT_EQ(workspace->error(), changedText);
    EXPECT_EQ(workspace->localRoot(), a);
}

TEST_F(FolderChooserTest, AFailedChoiceSaysWhetherThePreviousFolderRemainsOpen) {
    const std::string unread = TervalaneError::localIO(ENOENT).description();
    const std::string advice =
        "\n\nCheck that the folder is available and you have permission to open it, then choose "
        "it again.";
    // First without a folder in the pane, then with A open. Only the second message adds that the
    // previous folder remains, and A is the root at the end.
    for (bool withPrevious : {false, true}) {
        if (withPrevious)
            choose(a);
        // The round before removed B, and the chooser needs it to exist until it is accepted.
        std::filesystem::create_directories(b);
        workspace->presentLocalFolderChooser(b);
        QFileDialog* open = waitForDialog();
        ASSERT_TRUE(open);
        // Gone after the answer, before the folder is read.
        QObject::connect(open, &QFileDialog::finished, [&] { std::filesystem::remove_all(b); });
        // The chooser connected to finished earlier, so its handler runs first and has read the
        // selection by the time B is removed.
        accept(open, b);
        ASSERT_TRUE(waitFor([&] { return workspace->error().has_value(); }));
        EXPECT_EQ(workspace->error(),
                  "The selected local folder could not be read. " + unread + advice +
                      (withPrevious ? " Your previous folder remains open." : ""));
        // The wait in the next round looks for any error, so a leftover one would end it too
        // early.
        workspace->setError(std::nullopt);
    }
    EXPECT_EQ(workspace->localRoot(), a);
}

TEST_F(FolderChooserTest, PlacesLoadSaveOnceAndStopAtTwenty) {
    loadPlaces();
    EXPECT_TRUE(workspace->savedLocalPlaces().empty());
    choose(a);
    ASSERT_TRUE(workspace->canSaveCurrentLocalPlace());
    workspace->saveCurrentLocalPlace();
    // Checked before the event loop runs, so the save cannot have finished yet.
    EXPECT_FALSE(workspace->canSaveCurrentLocalPlace()) << "while saving";
    settle();
    ASSERT_EQ(workspace->savedLocalPlaces().size(), 1u);
    const Uuid id = workspace->savedLocalPlaces()[0].id;
    // Saving the same folder again neither adds a second entry nor gives the first one a new id.
    workspace->saveCurrentLocalPlace();
    settle();
    ASSERT_EQ(workspace->savedLocalPlaces().size(), 1u);
    EXPECT_EQ(workspace->savedLocalPlaces()[0].id, id);

    // A is the first place and numbers 1 to 19 fill the list to 20. Number 20 would be the
    // twenty-first: it is refused with the limit error and the list stays as it was.
    for (int place = 1; place < 21; ++place) {
        const std::string next = folder.file("place-" + std::to_string(place));
        std::filesystem::create_directories(next);
        choose(next);
        workspace->saveCurrentLocalPlace();
        settle();
    }
    EXPECT_EQ(workspace->savedLocalPlaces().size(), 20u);
    EXPECT_EQ(workspace->error(), LocalPlaceError(LocalPlaceError::Case::limit).description());
}

TEST_F(FolderChooserTest, APlaceRemovedElsewhereIsRefusedUntilTheListIsReloaded) {
    loadPlaces();
    choose(a);
    workspace->saveCurrentLocalPlace();
    settle();
    const SavedLocalPlace saved = workspace->savedLocalPlaces().at(0);
    // As another window did, straight through the store.
    workspace->store()->removeLocalPlace(saved);

    // The store no longer has the place, so the removal fails and the list counts as outdated:
    // neither saving nor opening is possible until loadPlaces.
    workspace->removeSavedLocalPlace(saved);
    settle();
    EXPECT_EQ(workspace->error(), LocalPlaceError(LocalPlaceError::Case::changed).description());
    EXPECT_FALSE(workspace->localPlacesReady());
    EXPECT_FALSE(workspace->canSaveCurrentLocalPlace());
    workspace->setError(std::nullopt);
    workspace->openSavedLocalPlace(saved);
    EXPECT_EQ(workspace->localPlaceNavigation(), nullptr) << "refused while not ready";

    loadPlaces();
    EXPECT_TRUE(workspace->savedLocalPlaces().empty());
    EXPECT_TRUE(workspace->canSaveCurrentLocalPlace());
}

TEST_F(FolderChooserTest, AMovedPlaceIsRestoredOnlyWithItsOwnFolder) {
    loadPlaces();
    choose(a);
    workspace->saveCurrentLocalPlace();
    settle();
    const SavedLocalPlace saved = workspace->savedLocalPlaces().at(0);
    const std::string moved = folder.file("moved/A");
    std::filesystem::create_directories(folder.file("moved"));
    // A rename keeps the same directory and changes only its path, so the saved place can still
    // recognise it at the new location.
    std::filesystem::rename(a, moved);
    // Moves the pane elsewhere, so that arriving at the moved folder later can only come from the
    // restored place.
    choose(b);

    // Cancelling leaves the place as it was, and the next open asks again.
    workspace->openSavedLocalPlace(saved);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    open->reject();
    settle();
    activate();
    EXPECT_EQ(workspace->error(), std::nullopt);

    workspace->openSavedLocalPlace(saved);
    open = waitForDialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Restore Access");
    EXPECT_EQ(open->windowTitle().toStdString(),
              "Choose the original saved folder to restore access: " + saved.displayPath);
    EXPECT_TRUE(waitFor([&] { return !workspace->localPlacesBusy(); })) << "clear while open";
    EXPECT_EQ(workspace->error(), std::nullopt);
    // B exists and is readable, but it is not the folder that was saved. The choice is refused and
    // the stored place stays unchanged, ready for another attempt.
    accept(open, b);
    ASSERT_TRUE(waitFor([&] { return workspace->error().has_value(); }));
    EXPECT_EQ(workspace->error(),
              LocalPlaceError(LocalPlaceError::Case::differentFolder).description());
    settle();
    EXPECT_EQ(workspace->savedLocalPlaces().at(0), saved);
    workspace->setError(std::nullopt);

    workspace->openSavedLocalPlace(saved);
    open = waitForDialog();
    ASSERT_TRUE(open);
    // The right folder under its new path: the entry keeps its id and takes over the new path,
    // with no second entry added.
    accept(open, moved);
    ASSERT_TRUE(waitFor([&] { return workspace->localDirectory() == moved; }));
    settle();
    ASSERT_EQ(workspace->savedLocalPlaces().size(), 1u);
    EXPECT_EQ(workspace->savedLocalPlaces()[0].id, saved.id);
    EXPECT_EQ(workspace->savedLocalPlaces()[0].displayPath, moved);
    EXPECT_TRUE(workspace->localPlacesReady());
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(FolderChooserTest, CommonDestinationsListInPlaceOnlyInsideTheRootWithoutALink) {
    std::filesystem::create_directories(home + "/Desktop");
    std::filesystem::create_directories(home + "/Downloads");
    // The root is the home folder, so Desktop lies inside it and can be listed without asking.
    choose(home);

    // Hidden on purpose: opening the destination must show the local browser again and ask for the
    // focus there.
    workspace->setShowLocalBrowser(false);
    workspace->openCommonLocalDestination(CommonLocalDestination::desktop);
    ASSERT_TRUE(waitFor([&] { return workspace->localDirectory() == home + "/Desktop"; }));
    settle();
    EXPECT_EQ(workspace->localRoot(), home);
    // Going to Desktop is an ordinary step within the same root, so home is what the way back
    // leads to.
    EXPECT_EQ(workspace->localBack(), std::vector<std::string>{home});
    EXPECT_TRUE(workspace->showLocalBrowser());
    ASSERT_TRUE(workspace->browserFocusRequest());
    EXPECT_EQ(workspace->browserFocusRequest()->pane(), Pane::local);
    EXPECT_EQ(dialog(), nullptr);

    // Under another root the chooser asks, at Downloads.
    choose(a);
    // Downloads lies beside A and not inside it, so the pane may not simply go there; the dialog
    // starts at Downloads and cancelling leaves A as the root.
    workspace->openCommonLocalDestination(CommonLocalDestination::downloads);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(startOf(open), home + "/Downloads");
    open->reject();
    settle();
    EXPECT_EQ(workspace->localRoot(), a);
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(FolderChooserTest, ALinkedOrConfiguredDesktopIsTakenAsItIs) {
    std::filesystem::create_directories(home + "/Schreibtisch");
    std::filesystem::create_directories(folder.file(".config"));
    // The home is the temporary folder itself, so this is its .config. The unnamed stream is
    // closed at the end of the statement, which leaves the file complete before it is read.
    std::ofstream(folder.file(".config/user-dirs.dirs"))
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    choose(home);
    workspace->openCommonLocalDestination(CommonLocalDestination::desktop);
    ASSERT_TRUE(waitFor([&] { return workspace->localDirectory() == home + "/Schreibtisch"; }));
    settle();

    // A Desktop that is a link inside the root is offered in the chooser.
    std::filesystem::remove(folder.file(".config/user-dirs.dirs"));
    // With the configuration gone, Desktop in the home folder counts again. It is a link to B, so
    // it is not listed in place although its path lies inside the root.
    std::filesystem::create_symlink(b, home + "/Desktop");
    workspace->openCommonLocalDestination(CommonLocalDestination::desktop);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    open->reject();
    settle();
    EXPECT_EQ(workspace->localDirectory(), home + "/Schreibtisch");
}

TEST_F(FolderChooserTest, FocusingTheLocalBrowserShowsItFirstAndASheetStopsIt) {
    workspace->setShowLocalBrowser(false);
    // Focusing the remote pane leaves the hidden local browser hidden; only focusing the local one
    // shows it.
    workspace->focusBrowser(Pane::remote);
    EXPECT_FALSE(workspace->showLocalBrowser());
    ASSERT_TRUE(workspace->browserFocusRequest());
    EXPECT_EQ(workspace->browserFocusRequest()->pane(), Pane::remote);
    workspace->focusBrowser(Pane::local);
    EXPECT_TRUE(workspace->showLocalBrowser());
    EXPECT_EQ(workspace->browserFocusRequest()->pane(), Pane::local);

    workspace->presentLocalFolderChooser(a);
    QFileDialog* open = waitForDialog();
    ASSERT_TRUE(open);
    // Kept to show that focusing while the dialog is open makes no new request, not even for the
    // other pane.
    const auto before = workspace->browserFocusRequest();
    workspace->focusBrowser(Pane::remote);
    EXPECT_EQ(workspace->browserFocusRequest(), before) << "a sheet is open";
    EXPECT_FALSE(workspace->canOpenLocalPlace());
    open->reject();
    // Lets the rejection reach the workspace, so that the fixture is not taken down with a choice
    // still open.
    ASSERT_TRUE(waitFor([&] { return !workspace->choosingLocalFolder(); }));
}

} // namespace
} // namespace tervalane
