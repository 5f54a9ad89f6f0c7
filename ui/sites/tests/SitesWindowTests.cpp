/*
 * Drives the saved-sites window through real widgets: its Actions menu, file panels, list keys and
 * editor sheet. Each test builds one or two workspaces in subfolders of a temporary folder, fills
 * the store before opening the window, then compares the window's model and the store with what
 * the widgets were made to do. A file action goes in three steps that must keep their order:
 * choose opens the panel, answer closes it, and finish waits for the work and returns the message
 * shown. Widgets are found by object name, so renaming one in the window breaks these tests.
 */
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/tests/FailingSecretStore.h"
#include "store/tests/SiteTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/sites/SitesWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by name and drops leaks whose stack passes through a listed
    // module. The entries are separated by newlines.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// A process can hold just one QApplication, so the first call makes it and later calls return the
// same one. It keeps a reference to argc and uses argv for its whole life, which is why both are
// static here. It is never deleted, so no widget teardown depends on the order of static
// destruction.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A Sites window over a workspace in its own folder.
struct Workspace {
    // No window is made yet, so a test can put sites in the store first and have the window load
    // them.
    explicit Workspace(const std::string& folder)
        : model(std::make_unique<WorkspaceModel>(nullptr, folder)) {}
    // Returns once the window is on screen and its model has finished loading; before that the
    // list could still be empty. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value. The reference holds until the next open() or the end of the Workspace.
    SitesWindow& open() {
        window = std::make_unique<SitesWindow>(*model, SitesWindowModel::Windows{});
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->model().loading(); }));
        return *window;
    }
    // Declared before the window, which refers to it, so that the window is destroyed first.
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<SitesWindow> window;
};

class SitesWindowTest : public ::testing::Test {
protected:
    // Runs after the members below are made and before the test body, so every workspace of a test
    // is built with the home folder already pointing into the temporary folder.
    SitesWindowTest() { environment.home(folder.path()); }

    // Chooses an item of the toolbar's Actions menu.
    static void choose(SitesWindow& window, const QString& title) {
        // A failed ASSERT leaves just this helper, not the test that called it; the test goes on
        // and reports its own failures too.
        auto* button = window.findChild<QToolButton*>("sites.actions");
        ASSERT_NE(button, nullptr);
        QMenu* menu = button->menu();
        // The menu is never popped up here, so the signal is sent by hand to run whatever prepares
        // the items before showing.
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                return;
            }
        // Reached when no item has this exact title, including the ellipsis character, so a
        // reworded item fails by name.
        ADD_FAILURE() << title.toStdString();
    }
    // Answers the open file panel with path, or cancels it.
    static void answer(SitesWindow& window, const std::optional<std::string>& path) {
        auto* panel = window.findChild<QFileDialog*>("sites.filePanel");
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        if (!path) {
            panel->reject();
            return;
        }
        // As typed into the name field; the panel lists its folder later.
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(*path));
        // The chosen file as the panel reports it, without its own checks.
        static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    }
    // Waits for the running import or export, then lets pending events run so that an alert can
    // appear. The message is copied before the alert is accepted, so closing the alert cannot
    // affect the result. An empty string means that there was no message, as after a successful
    // export.
    static std::string finish(SitesWindow& window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.model().busy(); }));
        QApplication::processEvents();
        const std::string shown = window.model().message().value_or("");
        if (auto* alert = window.findChild<QMessageBox*>("sites.alert"))
            alert->accept();
        return shown;
    }

    QApplication& application = widgetApplication();
    // Declared before the environment, so the environment is undone before the folder goes away.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
};

// Three sites go out of a and into b; the second import of the same file adds none, and an export
// with one more site adds just that one.
TEST_F(SitesWindowTest, ExportedSitesImportIntoAnotherWorkspaceOnce) {
    Workspace a(folder.file("a"));
    SavedSite pinned = testing::sftpSite("Pinned");
    a.model->store()->saveConnectedSite(pinned, std::nullopt, "pinned secret");
    a.model->store()->createSite(testing::ftpSite("Uploads"));
    SavedSite third = testing::ftpSite("Third");
    a.model->store()->createSite(third);
    SitesWindow& exporting = a.open();
    const std::string archive = folder.file("Tervalane Sites.json");
    choose(exporting, "Export Sites…");
    // A second panel while one is open is not opened.
    choose(exporting, "Import Sites…");
    EXPECT_EQ(exporting.findChildren<QFileDialog*>().size(), 1);
    answer(exporting, archive);
    EXPECT_EQ(finish(exporting), "");
    std::ifstream file(archive, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The password stored with the pinned site must not appear anywhere in the exported bytes.
    EXPECT_EQ(bytes.find("pinned secret"), std::string::npos);

    Workspace b(folder.file("b"));
    SitesWindow& importing = b.open();
    const auto import = [&](const std::string& path) {
        choose(importing, "Import Sites…");
        answer(importing, path);
        return finish(importing);
    };
    // Pinned, Uploads and Third are the three; the same archive then finds them all present and
    // reports 0.
    EXPECT_EQ(import(archive), "Imported 3 sites.");
    EXPECT_EQ(import(archive), "Imported 0 sites.");
    for (const SavedSite& site : b.model->store()->sites())
        EXPECT_EQ(site.sshFingerprint, std::nullopt) << site.name;
    a.model->store()->createSite(testing::ftpSite("Fourth"));
    // A new file: replacing one is confirmed by the panel itself.
    const std::string again = folder.file("again.json");
    choose(exporting, "Export Sites…");
    answer(exporting, again);
    finish(exporting);
    // The file holds four sites, of which b already has three, so 4 - 3 = 1 is imported and b now
    // has four.
    EXPECT_EQ(import(again), "Imported 1 site.");

    const std::string versionTwo = folder.file("two.json");
    std::ofstream(versionTwo) << R"({"version": 2, "sites": []})";
    const std::string wrongVersion = import(versionTwo);
    // Kept in wrongVersion because the oversized file below must give the same text.
    EXPECT_EQ(wrongVersion, StoreFailure(StoreFailure::Case::invalidRecord).description() +
                                "\n\nChoose a valid Tervalane Sites JSON export and check that "
                                "Tervalane can read the file.");
    const std::string large = folder.file("large.json");
    std::ofstream(large) << "{}";
    // Extends the two-byte file with zeros to one byte over 10 MiB without writing that much data.
    std::filesystem::resize_file(large, 10 * 1024 * 1024 + 1);
    EXPECT_EQ(import(large), wrongVersion);

    // Closed with the panel open: nothing is imported.
    b.model->store()->remove(b.model->store()->sites().at(0));
    choose(importing, "Import Sites…");
    auto* panel = importing.findChild<QFileDialog*>("sites.filePanel");
    ASSERT_NE(panel, nullptr);
    panel->selectFile(QString::fromStdString(archive));
    importing.close();
    QApplication::processEvents();
    EXPECT_FALSE(importing.model().busy());
    EXPECT_EQ(b.model->store()->sites().size(), 3u);
}

// While a rename field is open, Delete sent straight to the list must not ask to remove the site.
// Once the rename is cancelled the same key does.
TEST_F(SitesWindowTest, DeleteAndReturnInTheListActOnlyWhenNothingElseIs) {
    Workspace w(folder.file("w"));
    SavedSite site = testing::ftpSite("Uploads");
    w.model->store()->createSite(site);
    SitesWindow& window = w.open();
    auto* list = window.findChild<QListView*>("sites.list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->setFocus();

    window.model().startRename(*window.model().site());
    QApplication::processEvents();
    auto* field = window.findChild<QLineEdit*>("sites.rename");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(window.model().deleteTarget());
    window.model().cancelRename();

    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(window.model().deleteTarget());
    auto* confirmation = window.findChild<QMessageBox*>("sites.confirmation");
    ASSERT_NE(confirmation, nullptr);
    // Cancel as the default button means that a stray Return cannot remove the site; Escape drops
    // the request and keeps it as well.
    EXPECT_EQ(confirmation->defaultButton()->text(), "Cancel");
    EXPECT_EQ(confirmation->text(), "Remove this saved site?");
    QTest::keyClick(confirmation, Qt::Key_Escape);
    EXPECT_FALSE(window.model().deleteTarget());
    EXPECT_EQ(w.model->store()->sites().size(), 1u);

    // Return connects: the workspace without a window is prepared.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(w.model->showConnect());
    EXPECT_EQ(w.model->selectedSite(), site);
}

// The filter is set to a text that the new site does not match. Saving has to clear it, or the
// selected new row would be hidden.
TEST_F(SitesWindowTest, TheEditorSavesANewSiteAndTheWindowSelectsIt) {
    Workspace w(folder.file("w"));
    w.model->store()->createSite(testing::ftpSite("Uploads"));
    SitesWindow& window = w.open();
    window.model().setFilter("uploads");
    window.findChild<QPushButton*>("sites.new")->click();
    auto* name = window.findChild<QLineEdit*>("sites.editor.name");
    ASSERT_NE(name, nullptr);
    // Another request while the sheet shows is ignored.
    const Uuid request = window.model().siteEditor()->id;
    window.model().newSite();
    // The same id shows that the open editor was kept and not replaced by a fresh, empty one.
    EXPECT_EQ(window.model().siteEditor()->id, request);
    QTest::keyClicks(name, "Backups");
    QTest::keyClicks(window.findChild<QLineEdit*>("sites.editor.host"), "backup.example.net");
    QTest::keyClicks(window.findChild<QLineEdit*>("sites.editor.username"), "carol");
    window.findChild<QPushButton*>("sites.editor.save")->click();
    // The editor's request goes away when the save is done, not at the click. The events processed
    // next let the window remove the sheet, so its name field can no longer be found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().siteEditor(); }));
    QApplication::processEvents();
    EXPECT_EQ(window.findChild<QLineEdit*>("sites.editor.name"), nullptr);
    EXPECT_EQ(window.model().filter(), "");
    ASSERT_TRUE(window.model().site());
    EXPECT_EQ(window.model().site()->name, "Backups");
    // Uploads and Backups: with the filter cleared both rows show.
    EXPECT_EQ(window.findChild<QListView*>("sites.list")->model()->rowCount(), 2);
}

} // namespace
} // namespace tervalane
