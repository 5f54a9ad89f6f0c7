/*
 * Drives the Remote Edits window, its menu and its sheets against a workspace connected to a test
 * server, and checks what they show and enable. Each test connects, opens a working copy, shows
 * the window and waits for the model's first load to end before it relies on the list. The state
 * of a copy is changed behind the window's back, by writing its Working file or its stored record,
 * and loadEdits() then brings the change in. Effects that must be immediate are checked right
 * after the call, while those that need the event loop are awaited through the driver.
 */
#include "ui/main/UnavailableContentView.h"
#include "ui/remote-edits/RemoteEditsWindow.h"
#include "ui/remote-edits/tests/RemoteEditsTesting.h"
#include "workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its exact name, hence the C linkage. Each line is one
    // rule, and a leak is ignored when its allocation stack passes through a matching module.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

// Widgets need their application before the fixture's event-loop driver.
// Never destroyed: Qt's GUI module is torn down before static objects.
struct WidgetApplication {
    // The static locals make one application for the whole process: the first fixture creates it
    // and later ones find it there. QApplication keeps referring to argc and argv, so these have
    // to be static as well.
    WidgetApplication() {
        static int argc = 1;
        static char name[] = "tervalane-tests";
        static char* argv[] = {name, nullptr};
        static auto* application = new QApplication(argc, argv);
        (void)application;
    }
};

// Bases are constructed in the order they are listed, so WidgetApplication has to stay first;
// swapped, the driver of RemoteEditsTest would be built without an application.
class RemoteEditsWindowTest : private WidgetApplication, public RemoteEditsTest {
protected:
    std::unique_ptr<RemoteEditsWindow> shown(WorkspaceModel& workspace) {
        auto made = std::make_unique<RemoteEditsWindow>(workspace);
        made->resize(700, 370);
        made->show();
        return made;
    }
    // The Actions items' titles and whether each is enabled, as the menu
    // shows them when opened.
    std::vector<std::pair<QString, bool>> actions(RemoteEditsWindow& view) {
        // Emitting the signal by hand lets the items be brought up to date as on a real opening,
        // without a popup that would grab the input.
        emit view.actionsMenu().aboutToShow();
        std::vector<std::pair<QString, bool>> items;
        for (QAction* action : view.actionsMenu().actions())
            if (!action->isSeparator())
                items.emplace_back(action->text(), action->isEnabled());
        return items;
    }
};

TEST_F(RemoteEditsWindowTest, PlaceholdersFollowTheFirstRefreshAndTheList) {
    WorkspaceModel& workspace = connected({"notes.txt"});
    std::unique_ptr<RemoteEditsWindow> view = shown(workspace);
    // Checked before the event loop has run for this window, while the first load is still
    // pending.
    EXPECT_TRUE(view->loadingOverlay().isVisible());
    EXPECT_FALSE(view->emptyOverlay().isVisible());
    ASSERT_TRUE(driver.runUntil([&] { return !view->model().loading(); }));
    EXPECT_FALSE(view->loadingOverlay().isVisible());
    ASSERT_TRUE(view->emptyOverlay().isVisible());
    EXPECT_EQ(view->emptyOverlay().titleLabel()->text(), "No Remote Edits");
    EXPECT_FALSE(view->table().alternatingRowColors());
    EXPECT_FALSE(view->statusBar().isVisible());

    // The window is already open here, so the copy has to reach it through the workspace, not
    // through the window's first load.
    const RemoteEdit copy = openCopy(workspace, "notes.txt");
    EXPECT_FALSE(view->emptyOverlay().isVisible());
    EXPECT_TRUE(view->table().alternatingRowColors());
    // The new copy is selected and described.
    EXPECT_EQ(workspace.selectedRemoteEditID(), copy.id());
    const QModelIndex file = view->table().model()->index(0, 0);
    EXPECT_EQ(file.data().toString(), "notes.txt");
    // Each component gets a leading slash, so {"a", "b"} becomes "/a/b". An empty parent would
    // leave nothing to compare in the account label, hence the assertion after the loop.
    std::string folderPath;
    for (const std::string& component : copy.parent())
        folderPath += "/" + component;
    ASSERT_FALSE(folderPath.empty());
    EXPECT_EQ(file.data(Qt::ToolTipRole).toString().toStdString(), folderPath + "/notes.txt");
    EXPECT_TRUE(view->statusBar().isVisible());
    EXPECT_EQ(view->accountLabel().text().toStdString(),
              copy.endpoint().username + "@" + copy.endpoint().host + " \u00b7 " + folderPath);
    EXPECT_FALSE(view->reconnectLabel().isVisible());
    EXPECT_EQ(view->openInButton().text(), "Open in FakeEdit");
}

TEST_F(RemoteEditsWindowTest, ActionsAreEnabledByTheSelectedCopysState) {
    WorkspaceModel& workspace = connected({"notes.txt"});
    const RemoteEdit copy = openCopy(workspace, "notes.txt");
    std::unique_ptr<RemoteEditsWindow> view = shown(workspace);
    ASSERT_TRUE(driver.runUntil([&] { return !view->model().loading(); }));
    const QStringList titles{
        "Show in File Manager",         "Export Local Copy…",          "Discard Changes…",
        "Clean Up Published Versions…", "Move Working Copy to Trash…", "Finish Local Recovery…"};

    // An empty change leaves the copy as it was opened; enabled holds one flag per entry of
    // titles, in the same order.
    struct Case {
        const char* name;
        std::function<void(RemoteEdit&)> change;
        std::vector<bool> enabled;
    };
    // Showing and exporting stay possible in all three states. An edited text turns Discard on and
    // the move to the Trash off, and a journaled operation leaves only the recovery beside the
    // first two.
    const Case cases[] = {
        {"ready", {}, {true, true, false, false, true, false}},
        {"changed",
         [&](RemoteEdit&) { writeTextFile(copy.file("Working"), "edited"); },
         {true, true, true, false, false, false}},
        {"a journaled local operation",
         [](RemoteEdit& edit) {
             RemoteEdit::LocalOperation operation;
             operation.id = Uuid::random();
             // Taken from the copy's real folder, so the journal entry names the directory that is
             // actually there.
             operation.root = RemoteEdit::directoryIdentity(edit.folder());
             edit.localOperation = operation;
         },
         {true, true, false, false, false, true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The "ready" case has an empty function, which would throw if it were called.
        if (test.change)
            rewrite(workspace, copy, test.change);
        const std::vector<std::pair<QString, bool>> items = actions(*view);
        // Has to stop the test on a mismatch, since the loop below indexes titles and the flags by
        // the menu's positions.
        ASSERT_EQ(items.size(), std::size_t(titles.size()));
        for (std::size_t item = 0; item < items.size(); ++item) {
            EXPECT_EQ(items[item].first, titles[int(item)]);
            EXPECT_EQ(items[item].second, test.enabled[item]) << items[item].first.toStdString();
        }
        EXPECT_TRUE(view->actionsButton().isEnabled());
        // The journaled case is recognised by the start of its name, so renaming a case can change
        // what is expected here.
        EXPECT_EQ(view->openWithButton().isEnabled(), !std::string(test.name).starts_with("a j"));
        // The snapshot taken at opening overwrites the stored record, journal entry included, and
        // the Working file gets its unedited text back. Every case therefore starts from the same
        // state.
        copy.save(*workspace.store());
        writeTextFile(copy.file("Working"), "server text");
        driver.finish(workspace.loadEdits());
    }

    // Busy elsewhere: the menu and the open buttons are off.
    workspace.setChangingFiles(true);
    EXPECT_FALSE(view->actionsButton().isEnabled());
    EXPECT_FALSE(view->openWithButton().isEnabled());
    EXPECT_FALSE(view->publishButton().isEnabled());
    workspace.setChangingFiles(false);

    // Delete prepares the move to the Trash of a settled copy only.
    writeTextFile(copy.file("Working"), "edited");
    driver.finish(workspace.loadEdits());
    // The copy is edited at this point, so the key must start nothing; once the text is restored
    // the same key makes the management busy at once, and its sheet follows later from the event
    // loop.
    QTest::keyClick(&view->table(), Qt::Key_Delete);
    EXPECT_FALSE(view->model().management().busy());
    writeTextFile(copy.file("Working"), "server text");
    driver.finish(workspace.loadEdits());
    QTest::keyClick(&view->table(), Qt::Key_Delete);
    EXPECT_TRUE(view->model().management().busy());
    ASSERT_TRUE(driver.runUntil([&] { return view->managementSheet() != nullptr; }));
    view->managementSheet()->cancelButton().click();
    // Cancelling is awaited too, so that the Return key below meets an idle window.
    ASSERT_TRUE(driver.runUntil([&] { return !view->model().management().busy(); }));

    // Return asks for an editor; closing the window cancels the picker.
    QTest::keyClick(&view->table(), Qt::Key_Return);
    EXPECT_TRUE(view->model().pickerShown());
    view->hide();
    EXPECT_FALSE(view->model().pickerShown());
    EXPECT_FALSE(view->model().opening());
}

TEST_F(RemoteEditsWindowTest, AControllerFailureIsShownOnce) {
    WorkspaceModel& workspace = connected({"notes.txt"});
    const RemoteEdit copy = openCopy(workspace, "notes.txt");
    std::unique_ptr<RemoteEditsWindow> view = shown(workspace);
    ASSERT_TRUE(driver.runUntil([&] { return !view->model().loading(); }));
    // Called on the controller directly, because the menu keeps the recovery item disabled for a
    // copy without a journaled operation.
    view->model().management().prepare(RemoteEditManagement::Action::recover, copy);
    ASSERT_TRUE(driver.runUntil([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->alert()->windowTitle(), "Remote Edits");
    EXPECT_EQ(view->alert()->text(), "This working copy has no interrupted local operation.");
    // The controller's issue is already gone while the alert is still up, so it cannot raise a
    // second one.
    EXPECT_EQ(view->model().management().issue(), std::nullopt);
    // A QPointer turns null when the box is destroyed, so the wait below is for its deletion and
    // not merely for its closing; a plain pointer would dangle.
    QPointer<QMessageBox> first = view->alert();
    first->accept();
    ASSERT_TRUE(driver.runUntil([&] { return !first; }));
    EXPECT_EQ(view->model().issue(), std::nullopt);
    // Lets pending events run first, so that a repeated alert would have had its chance to appear.
    driver.drain();
    EXPECT_EQ(view->alert(), nullptr);
}

TEST_F(RemoteEditsWindowTest, ThePublishSheetConfirmsOnlyByClick) {
    WorkspaceModel& workspace = connected({"page.html"});
    const RemoteEdit copy = openCopy(workspace, "page.html");
    writeTextFile(copy.file("Working"), "new page");
    std::unique_ptr<RemoteEditsWindow> view = shown(workspace);
    ASSERT_TRUE(driver.runUntil([&] { return !view->model().loading(); }));
    ASSERT_TRUE(view->publishButton().isEnabled());
    EXPECT_FALSE(view->publishButton().isDefault());

    view->publishButton().click();
    PublishEditSheet* sheet = view->publishSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 490);
    EXPECT_EQ(sheet->filenameField().text(), "page.html");
    EXPECT_TRUE(sheet->filenameField().isEnabled());
    // A valid name alone is not enough: the button stays off until the box is ticked.
    EXPECT_FALSE(sheet->publishButton().isEnabled());
    // Push buttons in a dialog are autoDefault unless told otherwise, and Return in a field would
    // then click one. Both properties have to be off for the key press below to be harmless.
    EXPECT_FALSE(sheet->publishButton().isDefault());
    EXPECT_FALSE(sheet->publishButton().autoDefault());
    sheet->exclusiveBox().setChecked(true);
    EXPECT_TRUE(sheet->publishButton().isEnabled());
    // Return in the name field neither publishes nor closes.
    QTest::keyClick(&sheet->filenameField(), Qt::Key_Return);
    // The review still being set means the sheet is open, and changingFiles() being false means no
    // publication has begun.
    EXPECT_TRUE(view->model().review());
    EXPECT_FALSE(workspace.changingFiles());
    // A slash in the name turns the button off again although the box is still ticked.
    QTest::keyClicks(&sheet->filenameField(), "/x");
    EXPECT_FALSE(sheet->publishButton().isEnabled());
    // Escape is Cancel.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(view->model().review());
    // The review ends at once, but the sheet itself goes away only when the event loop runs.
    ASSERT_TRUE(driver.runUntil([&] { return view->publishSheet() == nullptr; }));

    // An interrupted publication locks the name.
    rewrite(workspace, copy, [](RemoteEdit& edit) {
        // With these two fields stored, the sheet offers the recorded "kept.html" instead of the
        // copy's own "page.html".
        edit.targetName = "kept.html";
        edit.draft = ".tervalane-draft";
    });
    view->publishButton().click();
    sheet = view->publishSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->filenameField().text(), "kept.html");
    EXPECT_FALSE(sheet->filenameField().isEnabled());
    // The tick given in the earlier sheet does not carry over; each sheet asks for it anew.
    EXPECT_FALSE(sheet->exclusiveBox().isChecked());
    sheet->cancelButton().click();
    ASSERT_TRUE(driver.runUntil([&] { return view->publishSheet() == nullptr; }));
    // The snapshot from before both fields were set replaces the record, which ends the
    // interrupted state and frees the name again.
    copy.save(*workspace.store());
    driver.finish(workspace.loadEdits());

    // Publish closes the sheet, then the copy goes to the server.
    view->publishButton().click();
    sheet = view->publishSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->exclusiveBox().setChecked(true);
    sheet->publishButton().click();
    // Checked without running the event loop: the click itself must end the review and mark the
    // workspace as busy.
    EXPECT_FALSE(view->model().review());
    EXPECT_TRUE(workspace.changingFiles());
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
    settle(driver, workspace);
    // Read from the test server's own file, so this proves that the edited text arrived and not
    // just that the window became idle.
    EXPECT_EQ(contents(server.server().rootFile("page.html")), "new page");
    EXPECT_EQ(view->alert(), nullptr);
}

} // namespace
} // namespace tervalane::testing
