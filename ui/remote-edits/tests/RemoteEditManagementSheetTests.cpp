/*
 * Checks the local housekeeping sheet: first the rule for when it may be confirmed, as a plain
 * function over a table, then the same rule through real widgets and key presses, and last the
 * wording for several actions. All requests come from requestFor, so the numbers and phrases the
 * tests expect trace back to the values set there. The fixture builds a workspace in a temporary
 * home and a parent window for each test. The tests delete their sheets themselves, while that
 * window still exists.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/remote-edits/RemoteEditManagementSheet.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact name. A pattern hides a leak when it matches a
    // frame of the allocation's stack, so leaks of this project's own objects made inside these
    // libraries are hidden as well.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

using Action = RemoteEditManagement::Action;

// QApplication keeps referring to argc and argv, hence the static storage. It is made on the first
// call and not deleted, since a process may have just one and later tests share it.
QApplication& application() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// Neither unavailable reason is set, so the action asked for is open to the user, and root and
// files stay empty as no working copy on disk stands behind the request.
RemoteEditManagement::Request requestFor(Action action) {
    const Connection connection(TransferProtocol::ftp, "files.example.com", 21, "ada", "secret",
                                true, std::nullopt, false, FTPFilenameEncoding::automatic);
    RemoteEdit edit(Uuid::random(), TransferRecord::Endpoint(connection), {"www"},
                    RemoteEntry("index.html", EntryKind::file, 5));
    RemoteEdit::LocalManagementReview review{.edit = edit,
                                             .fileName = "index.html",
                                             .baselineDescription = "the version you opened",
                                             .oldPublicationCount = 3,
                                             .oldPublicationBytes = 12'345,
                                             .discardUnavailableReason = std::nullopt,
                                             .cleanupUnavailableReason = std::nullopt,
                                             .root = std::nullopt,
                                             .files = {}};
    return {Uuid::random(), action, review};
}

TEST(RemoteEditManagementSheet, ConfirmsOnlyWhatTheActionAllows) {
    struct Case {
        Action action;
        std::string filename;
        bool editorClosed;
        bool allowed;
    };
    // The name counts for an export and the closed editor for discard and trash; clean-up and
    // recovery need neither. The reserved word is refused as a prefix: ".tervalane-x" fails while
    // "ok.tervalane-x" passes.
    const Case cases[] = {
        {Action::exportCopy, "report.txt", false, true},
        {Action::exportCopy, "", false, false},
        {Action::exportCopy, ".", false, false},
        {Action::exportCopy, "..", false, false},
        {Action::exportCopy, "a/b", false, false},
        {Action::exportCopy, "tab\there", false, false},
        {Action::exportCopy, ".tervalane-x", false, false},
        {Action::exportCopy, "ok.tervalane-x", false, true},
        {Action::discard, "", false, false},
        {Action::discard, "", true, true},
        {Action::trash, "", false, false},
        {Action::trash, "", true, true},
        {Action::cleanPublications, "", false, true},
        {Action::recover, "", false, true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(managementCanConfirm(test.action, test.filename, test.editorClosed), test.allowed)
            << static_cast<int>(test.action) << " " << test.filename;
}

class SheetTest : public ::testing::Test {
protected:
    SheetTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        management = std::make_unique<RemoteEditManagement>(*workspace);
        window.resize(600, 400);
        window.show();
    }

    // Members are built in this order and destroyed in reverse: the application must exist before
    // the window, since a QWidget needs one, and management goes before the workspace it was built
    // on.
    QApplication& app = application();
    TemporaryFolder folder;
    ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<RemoteEditManagement> management;
    QWidget window;
};

TEST_F(SheetTest, ReturnConfirmsOnlyAnExportAndEscapeCancels) {
    auto* exporting =
        new RemoteEditManagementSheet(*management, requestFor(Action::exportCopy), &window);
    exporting->open();
    EXPECT_EQ(exporting->width(), 500);
    ASSERT_NE(exporting->filenameField(), nullptr);
    EXPECT_EQ(exporting->filenameField()->text(), QStringLiteral("index.html"));
    EXPECT_EQ(exporting->confirmButton().text(), QStringLiteral("Choose Folder…"));
    exporting->filenameField()->setText(QStringLiteral(".tervalane-draft"));
    EXPECT_FALSE(exporting->confirmButton().isEnabled());
    exporting->filenameField()->setText(QStringLiteral("index copy.html"));
    EXPECT_TRUE(exporting->confirmButton().isEnabled());
    // The key goes to the field, where the user is typing, and has to reach the confirm button
    // from there.
    QTest::keyClick(exporting->filenameField(), Qt::Key_Return);
    EXPECT_EQ(exporting->result(), QDialog::Accepted);
    delete exporting;

    auto* discarding =
        new RemoteEditManagementSheet(*management, requestFor(Action::discard), &window);
    discarding->open();
    EXPECT_FALSE(discarding->confirmButton().isEnabled());
    discarding->editorClosedBox()->setChecked(true);
    EXPECT_TRUE(discarding->confirmButton().isEnabled());
    // The button is enabled by now, so a sheet that stays open shows that Return itself is
    // ignored, not that the button was off.
    QTest::keyClick(discarding, Qt::Key_Return);
    EXPECT_TRUE(discarding->isVisible()) << "Return never confirms a discard";
    QTest::keyClick(discarding, Qt::Key_Escape);
    EXPECT_FALSE(discarding->isVisible());
    // Rejected is also the result of a dialog nobody has answered, so the visibility check before
    // it is what proves that Escape closed the sheet.
    EXPECT_EQ(discarding->result(), QDialog::Rejected);
    delete discarding;
}

TEST_F(SheetTest, SaysWhatEachActionDoes) {
    // The count 3 and the size come from requestFor: 12,345 bytes read as 12 KB, whether divided
    // by 1,000 or by 1,024.
    EXPECT_TRUE(RemoteEditManagementSheet::explanation(requestFor(Action::cleanPublications))
                    .startsWith(QStringLiteral("Remove 3 older local published versions (12 KB)")));
    EXPECT_TRUE(RemoteEditManagementSheet::explanation(requestFor(Action::discard))
                    .startsWith(QStringLiteral(
                        "Replace the saved working copy with the version you opened. ")));
    // The apostrophe is the typographic one; a straight one would not match.
    EXPECT_TRUE(RemoteEditManagementSheet::explanation(requestFor(Action::trash))
                    .contains(QStringLiteral("the computer’s Trash")));
    auto* recovering =
        new RemoteEditManagementSheet(*management, requestFor(Action::recover), &window);
    // Recovery asks for no input, so both accessors return null and the button is enabled from the
    // start.
    EXPECT_TRUE(recovering->confirmButton().isEnabled());
    EXPECT_EQ(recovering->editorClosedBox(), nullptr);
    EXPECT_EQ(recovering->filenameField(), nullptr);
    delete recovering;
}

} // namespace
} // namespace tervalane::testing
