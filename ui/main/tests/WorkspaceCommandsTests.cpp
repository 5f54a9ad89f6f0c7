/*
 * Runs the main window's commands against a real workspace, real folders and the real chooser
 * dialog, and checks what the local pane then shows. A test sets off a toolbar item, menu action,
 * button or drop, or calls the commands directly. Folders are listed while the event loop runs, so
 * waitForFolder stands between such a step and the checks on rows, root and footer. Refusals are
 * read from the workspace's error. The fixture builds the workspace first, then the commands over
 * it, then the window over both.
 */
#include "testing/ChildProcess.h"
#include "transport/TervalaneError.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/chooser/DialogFolderChooser.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/UnavailableContentView.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/main/tests/MainWindowTesting.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <cerrno>
#include <filesystem>

namespace tervalane::testing {
namespace {

// A shown main window carrying out its commands on a real workspace over a
// temporary store, with the real folder chooser and a folder tree:
// tree/{notes.txt, sub/{inner.txt}}.
class WindowOverWorkspace : public ::testing::Test {
protected:
    using Pane = WorkspaceModel::Pane;

    WindowOverWorkspace() {
        // Set before the workspace is built, so that what it looks up under the home folder is
        // found in the temporary one.
        environment.home(folder.path());
        std::filesystem::create_directories(tree + "/sub");
        writeTextFile(tree + "/notes.txt", "notes");
        writeTextFile(tree + "/sub/inner.txt", "inner");
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        workspace->setFolderChooser(std::make_shared<DialogFolderChooser>());
        commands = std::make_unique<WorkspaceMainWindowCommands>(*workspace);
        window = std::make_unique<MainWindow>(*workspace, *commands);
        workspace->setWorkspaceWindow(new WidgetWorkspaceWindow(window.get()));
        window->resize(1160, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The start-up's restores end before a test changes the folder.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->journalReady(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->localPlacesReady(); }, 10000));
    }
    // Lets a running listing end before the window, the workspace and the folders are taken down.
    ~WindowOverWorkspace() override {
        (void)QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000);
    }

    BrowserPane& local() { return window->pane(Pane::local); }
    // The names the local table shows, in its order.
    std::vector<std::string> localNames() {
        const QAbstractItemModel& rows = *local().table().table().model();
        std::vector<std::string> names;
        for (int row = 0; row < rows.rowCount(); ++row)
            names.push_back(rows.index(row, 0).data().toString().toStdString());
        return names;
    }
    // Waits for the directory and for the pane to be idle, so that the rows can be read
    // afterwards. The ASSERT leaves this helper only: after a timeout the test itself goes on.
    void waitForFolder(const std::string& shown) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return workspace->localDirectory() == shown && !workspace->localBusy(); }, 10000))
            << shown;
    }
    // Searches by accessible name. When none matches, the failure is recorded and another tool
    // button is returned, because a reference has to refer to something.
    QToolButton& parentFolderButton() {
        for (QToolButton* button : local().findChildren<QToolButton*>())
            if (button->accessibleName() == QStringLiteral("Parent folder"))
                return *button;
        ADD_FAILURE() << "no Parent folder button";
        return *local().findChild<QToolButton*>();
    }
    // Searches the folder title's menu by exact text, and falls back to the first action after
    // recording a failure.
    QAction& localMenuItem(const QString& text) {
        auto* title = local().findChild<QToolButton*>(QStringLiteral("localFolderActions"));
        for (QAction* action : title->menu()->actions())
            if (action->text() == text)
                return *action;
        ADD_FAILURE() << text.toStdString();
        return *title->menu()->actions().front();
    }

    QApplication& application = widgetApplication();
    TemporaryFolder folder;
    ScopedEnvironment environment;
    const std::string tree = folder.file("tree");
    // The order matters at the end as well: members are destroyed from the last to the first, so
    // the window goes before the commands and the workspace it refers to.
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<WorkspaceMainWindowCommands> commands;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowOverWorkspace, TheSitesItemOpensTheSitesWindowForThisWorkspace) {
    std::vector<std::pair<WorkspaceModel*, WorkspaceModel::AuxiliaryWindow>> opened;
    // Takes the place of opening a real window and records which workspace asked for which kind.
    commands->setAuxiliaryWindowOpener(
        [&](WorkspaceModel& workspaceFor, WorkspaceModel::AuxiliaryWindow kind) {
            opened.emplace_back(&workspaceFor, kind);
        });
    window->toolbar().item("sites")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, workspace.get());
    EXPECT_EQ(opened[0].second, WorkspaceModel::AuxiliaryWindow::sites);
}

TEST_F(WindowOverWorkspace, ChoosingAFolderFromTheEmptyPaneFillsTheLocalTable) {
    // No folder has been chosen yet, so the pane shows an overlay with a button in place of its
    // rows.
    auto* view = qobject_cast<UnavailableContentView*>(local().shownOverlay());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->button()->isEnabled());
    view->button()->click();
    // The dialog comes up while the event loop runs and nothing hands it over, so the wait looks
    // for a visible one among the top-level widgets.
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                dialog = found;
        return dialog != nullptr;
    }));
    // The dialog is moved into tree and nothing in it is selected; accepting it then yields tree
    // itself.
    dialog->setDirectory(QString::fromStdString(tree));
    // QFileDialog declares accept() protected. Called through QDialog, where it is public, the
    // virtual call still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();

    waitForFolder(tree);
    EXPECT_EQ(workspace->localRoot(), tree);
    EXPECT_EQ(local().shownOverlay(), nullptr);
    // By name alone notes.txt would come before sub, so this order shows folders listed ahead of
    // files.
    EXPECT_EQ(localNames(), (std::vector<std::string>{"sub", "notes.txt"}));
    EXPECT_EQ(local().footer().text(), QStringLiteral("2 items"));
}

TEST_F(WindowOverWorkspace, GoToFolderAndTheEnclosingFolderMoveThePane) {
    QCoro::Task<> choice = workspace->useLocalFolder(tree, true);
    waitForFolder(tree);

    localMenuItem(QStringLiteral("Go to Folder…")).trigger();
    ASSERT_TRUE(workspace->folderRequest().has_value());
    // The request remembers the folder shown when it was made, and go() below is given that
    // request along with the relative path.
    EXPECT_EQ(workspace->folderRequest()->current, tree);
    // What the sheet's Go hands on.
    workspace->go("sub", *workspace->folderRequest());
    waitForFolder(tree + "/sub");
    EXPECT_EQ(localNames(), std::vector<std::string>{"inner.txt"});

    QToolButton& enclosing = parentFolderButton();
    ASSERT_TRUE(enclosing.isEnabled());
    enclosing.click();
    waitForFolder(tree);
    EXPECT_EQ(localNames(), (std::vector<std::string>{"sub", "notes.txt"}));
    // The folder above tree exists on disk, but tree is the chosen root and the pane does not
    // climb past it.
    EXPECT_FALSE(parentFolderButton().isEnabled()) << "the root has no enclosing folder here";
}

TEST_F(WindowOverWorkspace, AFolderDroppedOnTheEmptyPaneBecomesItsRoot) {
    // Drops are taken by the widget two levels above the overlay, so another container around the
    // overlay would change what this finds.
    QWidget* target = local().shownOverlay()->parentWidget()->parentWidget();
    const auto drop = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDropEvent event(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(*target).event(&event);
        return event.isAccepted();
    };

    // A file is taken by the pane, then refused by the workspace with a reason.
    ASSERT_TRUE(drop(tree + "/notes.txt"));
    // The drop event is answered at once, while the refusal may follow later, so the error has to
    // be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->error().has_value(); }));
    EXPECT_EQ(*workspace->error(), "Drop a folder to open it in the local browser. To copy files, "
                                   "choose their destination folder first.");
    EXPECT_FALSE(workspace->localDirectory());
    // Cleared so that the last check of this test speaks of the second drop alone.
    workspace->setError(std::nullopt);

    ASSERT_TRUE(drop(tree + "/sub"));
    waitForFolder(tree + "/sub");
    // The dropped folder itself becomes the root, not the tree that contains it.
    EXPECT_EQ(workspace->localRoot(), tree + "/sub");
    EXPECT_EQ(localNames(), std::vector<std::string>{"inner.txt"});
    EXPECT_FALSE(workspace->error());
}

TEST_F(WindowOverWorkspace, OnlyOneRealFolderIsOpenedFromADrop) {
    // Leads to a real folder, so being a link is the only reason to refuse it.
    std::filesystem::create_directory_symlink(tree + "/sub", tree + "/link");
    const std::string notAFolder = "Drop a folder to open it in the local browser. To copy files, "
                                   "choose their destination folder first.";
    const std::string notOne = "Drop one folder to open it in the local browser, or click Choose "
                               "Folder. Choose a folder before dropping files to copy them.";
    // The middle part comes from the error for ENOENT, so the expectation follows that
    // description's wording.
    const std::string missing = "The dropped folder could not be opened. " +
                                TervalaneError::localIO(ENOENT).description() +
                                "\n\nCheck that it is available and you have permission to open "
                                "it, then try again.";
    struct Case {
        std::vector<std::string> paths;
        std::string error;
    };
    // The relative path "sub" gets the same message as two folders, although it is a single path.
    // Only the path that does not exist is answered with the system's reason.
    for (const Case& c : std::vector<Case>{{{tree + "/link"}, notAFolder},
                                           {{tree + "/sub", tree}, notOne},
                                           {{"sub"}, notOne},
                                           {{tree + "/gone"}, missing}}) {
        workspace->setError(std::nullopt);
        EXPECT_FALSE(commands->receiveDrop(c.paths, Pane::local)) << c.paths.front();
        EXPECT_EQ(workspace->error(), c.error) << c.paths.front();
    }
    workspace->setError(std::nullopt);
    // The remote side refuses without setting an error, unlike the local refusals above.
    EXPECT_FALSE(commands->receiveDrop({tree}, Pane::remote)) << "not connected";
    EXPECT_FALSE(workspace->error());
    // Covers the whole test: none of the refused drops opened a folder, not even the pair made of
    // two real ones.
    EXPECT_FALSE(workspace->localDirectory());
}

} // namespace
} // namespace tervalane::testing
