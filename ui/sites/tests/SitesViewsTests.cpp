/*
 * Drives the real dialogs and the identity view by key presses and clicks, and checks both the
 * widgets and the models behind them. The fixture gives each test a temporary home, a workspace
 * with its own store and a shown main window, while one application serves them all. Loading and
 * saving finish in the event loop, so the tests wait for the model to come to rest before they
 * look at the outcome. The password test also needs a keyring that answers.
 */
#include "store/SiteStore.h"
#include "store/tests/SiteTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/sites/SavedSiteEditor.h"
#include "ui/sites/SavedSiteEditorDialog.h"
#include "ui/sites/SavedSitePasswordDialog.h"
#include "ui/sites/SavedSitePasswordEditor.h"
#include "ui/sites/SiteIdentityModel.h"
#include "ui/sites/SiteIdentityView.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name. Each line names a library, and
    // leaks with that library in their stack are not reported.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Qt allows one application object in a process, so the first call makes it and later calls return
// the same one. QApplication keeps a reference to argc and uses argv for its whole life, which is
// why both are static too.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The sheets over a shown window of a workspace with a real store.
class SitesViewTest : public ::testing::Test {
protected:
    // Focus checks need a window that is really on screen, so the constructor waits until it is
    // exposed.
    SitesViewTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        window.resize(900, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Delivers pending events while the workspace and the window still exist; the members go only
    // after this body.
    ~SitesViewTest() override { QApplication::processEvents(); }

    // A missing child fails the test under its name but does not end it, so the result can be
    // null.
    template <class T> static T* child(QWidget* parent, const char* name) {
        T* found = parent->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Whether the form row holding the field with this label is shown.
    static bool rowShown(QWidget* dialog, const QString& label) {
        for (auto* form : dialog->findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row) {
                // A row can lack a label, and a label need not be a QLabel, so both are checked
                // before the text is compared.
                auto* item = form->itemAt(row, QFormLayout::LabelRole);
                auto* caption = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
                if (caption && caption->text() == label)
                    return form->isRowVisible(row);
            }
        // A label that no form has fails the test; otherwise a misspelt one would pass for a
        // hidden row.
        ADD_FAILURE() << label.toStdString();
        return false;
    }

    // Members are made in this order: no widget may exist before the application, and the
    // workspace needs the folder. They go in reverse, the window first.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    QMainWindow window;
};

TEST_F(SitesViewTest, TheEditorShowsTheRowsOfItsProtocolAndKeepsHiddenValues) {
    SavedSiteEditor editor(*workspace, SiteEditorRequest{}, {});
    // Declared after the editor it refers to, so it is destroyed before it.
    SavedSiteEditorDialog dialog(editor, &window);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const char* name : {"sites.editor.name", "sites.editor.host", "sites.editor.port",
                             "sites.editor.username", "sites.editor.startingFolder"})
        child<QLineEdit>(&dialog, name);
    EXPECT_TRUE(child<QLineEdit>(&dialog, "sites.editor.name")->hasFocus());
    auto* protocol = child<QComboBox>(&dialog, "sites.editor.protocol");
    auto* save = child<QPushButton>(&dialog, "sites.editor.save");
    EXPECT_FALSE(save->isEnabled());

    EXPECT_TRUE(rowShown(&dialog, "Sign in with"));
    EXPECT_FALSE(rowShown(&dialog, "Authentication"));
    // Typed before the protocol changes, to see at the end that the text survives while its row is
    // hidden.
    QTest::keyClicks(child<QLineEdit>(&dialog, "sites.editor.username"), "alice");
    protocol->setCurrentIndex(3);
    EXPECT_EQ(editor.mode(), TransferProtocol::ftp);
    EXPECT_EQ(child<QLineEdit>(&dialog, "sites.editor.port")->text(), "21");
    EXPECT_FALSE(rowShown(&dialog, "Sign in with"));
    EXPECT_TRUE(rowShown(&dialog, "Authentication"));
    EXPECT_TRUE(rowShown(&dialog, "Filename Encoding"));
    EXPECT_TRUE(rowShown(&dialog, "FTP Data Connection"));
    // Found by position, as the second combo box of the dialog, so its item text is checked before
    // it is used.
    auto* authentication = dialog.findChildren<QComboBox*>().at(1);
    ASSERT_EQ(authentication->itemText(1), "Anonymous");
    authentication->setCurrentIndex(1);
    EXPECT_FALSE(rowShown(&dialog, "Username"));
    authentication->setCurrentIndex(0);
    EXPECT_TRUE(rowShown(&dialog, "Username"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "sites.editor.username")->text(), "alice");

    QTest::keyClicks(child<QLineEdit>(&dialog, "sites.editor.name"), "Files");
    QTest::keyClicks(child<QLineEdit>(&dialog, "sites.editor.host"), "ftp.example.com");
    // The name and host complete the form: the username was typed earlier and port 21 came with
    // the protocol.
    EXPECT_TRUE(save->isEnabled());
    save->click();
    // While it saves, neither Escape nor closing ends the sheet.
    ASSERT_TRUE(editor.saving());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(child<QLineEdit>(&dialog, "sites.editor.name")->isEnabled());
    // The save has to finish before the editor leaves scope, and only then is the new site in the
    // workspace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.saving(); }));
    EXPECT_EQ(workspace->sites().size(), 1u);
}

TEST_F(SitesViewTest, AFailedCheckShowsTheAlertAndFocusesTheField) {
    SavedSiteEditor editor(*workspace, SiteEditorRequest{}, {});
    SavedSiteEditorDialog dialog(editor, &window);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    editor.setName("Files");
    editor.setHost("files.example.com");
    editor.setUsername("alice");
    // Starts with a digit but is not a number. It is set on the editor, so the text reaches the
    // check without passing through the input field.
    editor.setPort("2a");
    child<QPushButton>(&dialog, "sites.editor.save")->click();
    auto* alert = child<QWidget>(&dialog, "sites.editor.alert");
    // The lookup above only reports a missing alert; this stops the test before a key is sent to
    // null.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(editor.focusedField(), SavedSiteEditor::Field::port);
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(editor.issue(), std::nullopt);
}

TEST_F(SitesViewTest, ThePasswordFieldsAreMaskedAndEmptiedWhenTheSheetCloses) {
    SavedSite site = testing::ftpSite();
    // Stores the site without a password, so the lookup can complete and find none.
    workspace->store()->createSite(site);
    SavedSitePasswordEditor editor(*workspace, site);
    SavedSitePasswordDialog dialog(editor, &window);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* password = child<QLineEdit>(&dialog, "sites.password.new");
    auto* confirmation = child<QLineEdit>(&dialog, "sites.password.confirmation");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);
    // The fields are not typed into until the lookup has ended, as the focus is checked after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.loading(); }));
    ASSERT_TRUE(editor.lookupComplete());
    EXPECT_TRUE(password->hasFocus());
    QTest::keyClicks(password, "secret");
    // Differs in the case of the last letter alone, which already counts as a mismatch.
    QTest::keyClicks(confirmation, "secreT");
    EXPECT_TRUE(editor.mismatch());
    dialog.reject();
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(confirmation->text().isEmpty());
    EXPECT_TRUE(editor.password().empty());
    EXPECT_TRUE(editor.confirmation().empty());
}

TEST_F(SitesViewTest, TheIdentitySectionShowsTheOneRememberedKey) {
    SavedSite site = testing::sftpSite();
    workspace->store()->saveConnectedSite(site, std::nullopt, std::nullopt);
    // The test calls no reload itself; setting up the model and showing its view has to start it.
    SiteIdentityModel model(*workspace, *site.sshHost(), {});
    SiteIdentityView view(model, &window);
    window.setCentralWidget(&view);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }));
    bool shown = false;
    // Being visible and holding the full fingerprint must be true of the same label, so each one
    // is tested for both.
    for (auto* label : view.findChildren<QLabel*>())
        shown |= label->isVisibleTo(&view) && label->text() == "SHA256:" + QString(43, 'A');
    EXPECT_TRUE(shown);
    // The window became the owner of the view, which lives on the stack. Taking it back returns
    // the ownership before the view is destroyed.
    window.takeCentralWidget();
}

} // namespace
} // namespace tervalane
