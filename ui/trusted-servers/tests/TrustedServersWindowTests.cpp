/*
 * Drives the real window from opening to the empty page, over a workspace in a temporary folder.
 * One test follows a whole visit: the list loads, a selection made elsewhere is followed, the
 * confirmation is cancelled once and then accepted. Each step checks both the widgets and the
 * state behind them, so the order of the steps matters. The helpers supply the process-wide
 * application and look for text the user could see.
 */
#include "store/SiteStore.h"
#include "store/tests/SiteTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/trusted-servers/TrustedServersWindow.h"
#include "ui/trusted-servers/TrustedServersWindowOpener.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its fixed name and reads one suppression per line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// QApplication keeps references to argc and argv, so they are static and outlive this call. The
// application is made on the first call and shared by later ones.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

bool showsText(QWidget* window, const QString& text) {
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && label->text() == text)
            return true;
    return false;
}

// The window opened by its opener over a root workspace whose one server
// has a trust record and a different pin.
class TrustedServersWindowTest : public ::testing::Test {
protected:
    TrustedServersWindowTest() {
        // Comes before the workspace is created, so that one is made with the home already set to
        // the temporary folder.
        environment.home(folder.path());
        root = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        root->store()->rememberSSHKey(SSHHostKey(testing::pin('A'), std::string("ssh-ed25519")),
                                      endpoint);
        SavedSite pinned = testing::sftpSite();
        // The site's own host and port match endpoint, so its pin joins the remembered key in one
        // server with two keys.
        pinned.sshFingerprint = testing::pin('Q');
        root->store()->saveConnectedSite(pinned, std::nullopt, std::nullopt);
        opener = std::make_unique<TrustedServersWindowOpener>(*root);
    }

    // Members are built in this order and destroyed in reverse. The application exists before any
    // widget, and the opener goes first at the end, deleting the window while the workspace is
    // still there.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> root;
    const SSHHost endpoint{"files.example.com", 22};
    std::unique_ptr<TrustedServersWindowOpener> opener;
};

TEST_F(TrustedServersWindowTest, ShowsTheKeysAndForgetsOnlyAfterTheConfirmation) {
    TrustedServersWindow& window = opener->open();
    EXPECT_EQ(&opener->open(), &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Trusted SSH Servers");
    EXPECT_EQ(window.minimumSize(), QSize(620, 320));
    // Showing the window starts the load, but the result arrives through the event loop, so the
    // list has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->trustedServers().empty(); }));

    auto* list = window.findChild<QListWidget*>("trusted-servers.list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "files.example.com:22");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(showsText(&window, QString::fromStdString(TrustedServersModel::twoKeyWarning())));
    EXPECT_TRUE(showsText(&window, "Key Algorithm"));
    EXPECT_TRUE(showsText(&window, "ssh-ed25519"));
    // A SHA-256 digest has 256 bits and base64 carries 6 per character, which makes 43 characters
    // without padding; the test pins repeat one letter that often.
    EXPECT_TRUE(showsText(&window, "SHA256:" + QString(43, 'A')));
    EXPECT_TRUE(showsText(&window, "SHA256:" + QString(43, 'Q')));

    // Another window's selection is followed.
    root->setSelectedTrustedSSHHost(SSHHost("other.example.com", 22));
    // No waiting is needed: the workspace's signal reaches refresh() within the setter. The
    // endpoint is not listed, so the row becomes -1 and the hint replaces the details.
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_TRUE(showsText(&window, "Select a server to see its fingerprint."));
    // Made outside refresh(), this counts as a choice by the user and is written to the workspace.
    list->setCurrentRow(0);
    EXPECT_EQ(root->selectedTrustedSSHHost(), endpoint);

    // Clicks the forget button and returns the box it opens, which does not block the click.
    // Cancel must be the default, so that pressing Enter does not forget the server.
    const auto confirmation = [&] {
        window.findChild<QPushButton*>("trusted-servers.forget")->click();
        auto* box = window.findChild<QMessageBox*>("trusted-servers.confirmation");
        EXPECT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        return box;
    };
    // Escape counts as a refusal: the target is cleared and the store keeps its server.
    QTest::keyClick(confirmation(), Qt::Key_Escape);
    EXPECT_EQ(window.model().forgetTarget(), std::nullopt);
    EXPECT_EQ(root->store()->trustedSSHServers().size(), 1u);

    QMessageBox* box = confirmation();
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Forget Key and Saved Passwords")
            button->click();
    // forget() sets the flag and refreshes the window before the click returns, while the work
    // itself is still to finish in the event loop.
    EXPECT_TRUE(window.model().busy());
    EXPECT_FALSE(window.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.model().busy(); }));
    EXPECT_TRUE(root->store()->trustedSSHServers().empty());
    // The only server is gone, so there is no first one left to select.
    EXPECT_EQ(root->selectedTrustedSSHHost(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(&window, "No Trusted Servers"); }));
    EXPECT_TRUE(window.isEnabled());
}

} // namespace
} // namespace tervalane
