#include "store/SiteStore.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectDialog.h"
#include "ui/connect/ConnectSheetModel.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

bool everything(TransferProtocol) {
    return true;
}

// The sheet over a shown workspace window, as the main window presents it.
class ConnectDialogTest : public ::testing::Test {
public:
    ConnectDialogTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        window.resize(900, 560);
        workspace->setWorkspaceWindow(new WidgetWorkspaceWindow(&window));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~ConnectDialogTest() override {
        dialog.reset();
        sheet.reset();
        QApplication::processEvents();
    }

    ConnectDialog& present() {
        workspace->setShowConnect(true);
        dialog.reset();
        sheet = std::make_unique<ConnectSheetModel>(*workspace, &everything);
        dialog = std::make_unique<ConnectDialog>(*sheet, &window);
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    template <class T> T* child(const char* name) {
        T* found = dialog->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget* control(const std::string& name) { return child<QWidget>(name.c_str()); }
    QPushButton* connectButton() { return child<QPushButton>("connect.connect"); }
    void choose(const char* picker, int index) {
        auto* combo = child<QComboBox>(picker);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    QMainWindow window;
    std::unique_ptr<ConnectSheetModel> sheet;
    std::unique_ptr<ConnectDialog> dialog;
};

TEST_F(ConnectDialogTest, TheControlsFollowProtocolSignInAndMode) {
    const struct {
        const char* form;
        std::function<void(ConnectDialogTest&)> setUp;
        std::set<std::string> shown;
        std::set<std::string> hidden;
        std::set<std::string> disabled;
    } cases[] = {
        {"SFTP with a password",
         [](ConnectDialogTest&) {},
         {"connect.signInMethod", "connect.password", "connect.pasteURL", "connect.saveSite"},
         {"connect.authentication", "connect.keyFile", "connect.plainConsent"},
         {}},
        {"SFTP with a key",
         [](ConnectDialogTest& t) {
             for (auto* radio : t.dialog->findChildren<QRadioButton*>())
                 if (radio->text() == "Private key")
                     radio->click();
         },
         {"connect.keyFile", "connect.password"},
         {"connect.authentication"},
         {}},
        {"SFTP with the agent",
         [](ConnectDialogTest& t) {
             for (auto* radio : t.dialog->findChildren<QRadioButton*>())
                 if (radio->text() == "SSH agent")
                     radio->click();
         },
         {"connect.signInMethod"},
         {"connect.password", "connect.keyFile"},
         {}},
        {"FTP with TLS, anonymous",
         [](ConnectDialogTest& t) {
             t.choose("connect.protocol", 1);
             t.choose("connect.authentication", 1);
         },
         {"connect.authentication", "connect.anonymousUsername", "connect.password"},
         {"connect.signInMethod", "connect.username", "connect.plainWarning"},
         {"connect.password"}},
        {"FTP",
         [](ConnectDialogTest& t) { t.choose("connect.protocol", 3); },
         {"connect.plainWarning", "connect.plainConsent", "connect.password"},
         {"connect.signInMethod"},
         {}},
    };
    for (const auto& c : cases) {
        present();
        c.setUp(*this);
        for (const std::string& name : c.shown)
            EXPECT_TRUE(control(name)->isVisible()) << c.form << ": " << name;
        for (const std::string& name : c.hidden)
            EXPECT_FALSE(control(name)->isVisible()) << c.form << ": " << name;
        for (const std::string& name : c.shown)
            EXPECT_EQ(control(name)->isEnabled(), !c.disabled.contains(name))
                << c.form << ": " << name;
    }
}

TEST_F(ConnectDialogTest, ASavedSiteLocksItsServerFields) {
    SavedSite saved;
    saved.name = "Example";
    saved.mode = TransferProtocol::explicitFTPS;
    saved.host = "files.example.com";
    saved.port = 21;
    saved.username = "alice";
    workspace->store()->save(saved);
    workspace->setSelectedSite(saved);
    present();
    // The keyring holds no password for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->preparingSavedSite(); }));
    EXPECT_FALSE(sheet->failureNotice());
    for (const char* name : {"connect.protocol", "connect.host", "connect.port",
                             "connect.authentication", "connect.username"})
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_TRUE(control("connect.password")->isEnabled());
    EXPECT_TRUE(control("connect.remember")->isVisible());
    EXPECT_FALSE(control("connect.pasteURL")->isVisible());
    EXPECT_FALSE(control("connect.saveSite")->isVisible());
    EXPECT_EQ(child<QLineEdit>("connect.host")->text(), "files.example.com");
    EXPECT_EQ(child<QLineEdit>("connect.host")->accessibleName(), "Server");
    EXPECT_TRUE(connectButton()->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("connect.password")->hasFocus());
}

TEST_F(ConnectDialogTest, PlainFTPAsksConsentAndNeverConnectsOnReturn) {
    present();
    auto* host = child<QLineEdit>("connect.host");
    EXPECT_TRUE(host->hasFocus());
    QTest::keyClicks(host, "files.example.com");
    QTest::keyClicks(child<QLineEdit>("connect.username"), "alice");
    EXPECT_TRUE(connectButton()->isDefault());
    EXPECT_EQ(connectButton()->text(), "Connect");

    choose("connect.protocol", 3);
    EXPECT_EQ(connectButton()->text(), "Connect Insecurely");
    EXPECT_FALSE(connectButton()->isDefault());
    EXPECT_FALSE(connectButton()->autoDefault());
    EXPECT_FALSE(connectButton()->isEnabled());
    child<QCheckBox>("connect.plainConsent")->click();
    EXPECT_TRUE(connectButton()->isEnabled());
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_FALSE(sheet->busy());
    connectButton()->click();
    EXPECT_TRUE(sheet->busy());
}

TEST_F(ConnectDialogTest, ThePortPlaceholderFollowsTheProtocol) {
    present();
    auto* port = child<QLineEdit>("connect.port");
    EXPECT_EQ(port->text(), "22");
    port->clear();
    emit port->textEdited({});
    const char* placeholders[] = {"22", "21", "990", "21"};
    for (int index = 0; index < 4; ++index) {
        choose("connect.protocol", index);
        EXPECT_EQ(port->placeholderText(), placeholders[index]);
        EXPECT_EQ(port->text(), "");
    }
}

TEST_F(ConnectDialogTest, ThePasswordFieldHidesWhatIsTyped) {
    present();
    auto* password = child<QLineEdit>("connect.password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->inputMethodHints(),
              Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    QTest::keyClicks(password, "secret");
    EXPECT_EQ(sheet->password(), "secret");
    EXPECT_TRUE(sheet->passwordWasEdited());
    QTest::keyClicks(child<QLineEdit>("connect.port"), "2");
    EXPECT_EQ(password->text(), "");
}

TEST_F(ConnectDialogTest, ASmallScreenCapsTheFormAndItScrolls) {
    // small-screen.json makes the offscreen screen 600 pixels high.
    ASSERT_EQ(window.screen()->availableGeometry().height(), 600);
    present();
    auto* area = child<QScrollArea>("connect.formArea");
    child<QToolButton>("connect.advanced")->click();
    choose("connect.protocol", 3);
    child<QCheckBox>("connect.saveSite")->click();
    choose("connect.dataConnection", 1);
    EXPECT_EQ(area->height(), 370);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dialog->width(), 520);

    child<QToolButton>("connect.advanced")->click();
    choose("connect.protocol", 1);
    child<QCheckBox>("connect.saveSite")->click();
    EXPECT_LT(area->height(), 370);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(ConnectDialogTest, TypedAndPastedAddressesFillTheForm) {
    present();
    auto* host = child<QLineEdit>("connect.host");
    QTest::keyClicks(host, "sftp://alice@localhost:2222/srv");
    EXPECT_EQ(host->text(), "sftp://alice@localhost:2222/srv");
    std::vector<ConnectSheetModel::AttemptRequest> requests;
    QObject::connect(sheet.get(), &ConnectSheetModel::attemptRequested,
                     [&](const auto& request) { requests.push_back(request); });
    // Return ends the editing, which imports, and then connects, on loopback.
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_EQ(host->text(), "localhost");
    EXPECT_EQ(child<QLineEdit>("connect.port")->text(), "2222");
    EXPECT_EQ(child<QLineEdit>("connect.username")->text(), "alice");
    EXPECT_EQ(child<QLineEdit>("connect.startingDirectory")->text(), "/srv");
    EXPECT_TRUE(child<QLineEdit>("connect.startingDirectory")->isVisible());
    QApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].port, 2222);
    EXPECT_EQ(requests[0].directory, RemotePath({"srv"}));
    // Nothing listens there: the look at the server's key fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }));
    EXPECT_TRUE(sheet->failureNotice());
    sheet->cancel();

    QGuiApplication::clipboard()->setText("ftps://files.example.com");
    child<QPushButton>("connect.pasteURL")->click();
    EXPECT_EQ(child<QComboBox>("connect.protocol")->currentIndex(), 2);
    EXPECT_EQ(host->text(), "files.example.com");
    EXPECT_EQ(child<QLineEdit>("connect.port")->text(), "990");

    QGuiApplication::clipboard()->clear();
    child<QPushButton>("connect.pasteURL")->click();
    EXPECT_FALSE(sheet->failureNotice());
}

TEST_F(ConnectDialogTest, TheFailureAlertShowsOutsideTextLiterallyAndCopiesItsDetails) {
    present();
    sheet->setHost("files.example.com");
    sheet->presentFailure(std::make_exception_ptr(TervalaneError::network(7, 0)), std::nullopt);
    auto* alert = dialog->findChild<QMessageBox*>("connect.failure");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QString::fromStdString(sheet->alertTitle()));
    EXPECT_EQ(alert->informativeText(), QString::fromStdString(sheet->alertMessage()));
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(alert->defaultButton()->text(), "Review Connection");
    const std::string copied = sheet->copiedDetails();
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "Copy Details")
            button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copied);
    EXPECT_FALSE(sheet->failureNotice());
    EXPECT_FALSE(alert->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    sheet->setPort("0");
    sheet->submit();
    alert = dialog->findChild<QMessageBox*>("connect.failure");
    ASSERT_NE(alert, nullptr);
    alert->defaultButton()->click();
    EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>("connect.port"));
}

TEST_F(ConnectDialogTest, CancelClosesTheSheetAndAbandonsTheAttempt) {
    present();
    sheet->setHost("files.example.com");
    sheet->setUsername("alice");
    sheet->submit();
    ASSERT_TRUE(sheet->busy());
    EXPECT_FALSE(control("connect.host")->isEnabled());
    EXPECT_TRUE(child<QLabel>("connect.status")->isVisible());
    EXPECT_EQ(child<QLabel>("connect.status")->text(), "Connecting…");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(workspace->showConnect());
}

class ConnectKeyChooserTest : public ConnectDialogTest {
public:
    ConnectKeyChooserTest() {
        std::filesystem::create_directories(folder.file(".ssh"));
        std::ofstream(key) << "not a key, which the chooser does not look at\n";
        present();
        sheet->setHost("files.example.com");
        sheet->setUsername("alice");
        sheet->setSignInMethod(SiteSignInMethod::privateKey);
        sheet->editPassword("old passphrase");
    }
    QFileDialog* chooser() { return dialog->findChild<QFileDialog*>("connect.keyChooser"); }
    void chooseKey() {
        QFileDialog* open = chooser();
        ASSERT_NE(open, nullptr);
        open->selectFile(QString::fromStdString(key));
        static_cast<QDialog*>(open)->accept();
        QApplication::processEvents();
    }

    std::string key = folder.file(".ssh/id_ed25519");
};

TEST_F(ConnectKeyChooserTest, AChosenKeyReplacesThePassphraseAndTakesTheFocus) {
    child<QPushButton>("connect.keyFile")->click();
    QFileDialog* open = chooser();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowModality(), Qt::WindowModal);
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(open->directory().absolutePath(), QString::fromStdString(folder.file(".ssh")));
    EXPECT_FALSE(control("connect.password")->isEnabled()) << "the form waits for the chooser";
    dialog->choosePrivateKey();
    EXPECT_EQ(dialog->findChildren<QFileDialog*>().size(), 1);

    chooseKey();
    ASSERT_NE(sheet->keyFile(), nullptr);
    EXPECT_EQ(sheet->keyFile()->path(), key);
    EXPECT_EQ(sheet->keyPicker(), nullptr);
    EXPECT_TRUE(sheet->password().empty());
    EXPECT_EQ(child<QPushButton>("connect.keyFile")->text(), "id_ed25519");
    EXPECT_EQ(child<QPushButton>("connect.keyFile")->accessibleDescription(), "id_ed25519");
    EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>("connect.password"));
}

TEST_F(ConnectKeyChooserTest, CancellingTheChooserKeepsWhatWasThere) {
    const auto earlier = std::make_shared<SSHKeyFile>("/home/alice/.ssh/id_rsa");
    sheet->setKeyFile(earlier);
    sheet->editPassword("passphrase");
    dialog->choosePrivateKey();
    ASSERT_NE(chooser(), nullptr);
    chooser()->reject();
    QApplication::processEvents();
    EXPECT_EQ(sheet->keyFile(), earlier);
    EXPECT_EQ(sheet->password(), "passphrase");
    EXPECT_EQ(sheet->keyPicker(), nullptr);
}

TEST_F(ConnectKeyChooserTest, AChoiceForAChangedSheetIsDropped) {
    const struct {
        const char* change;
        std::function<void(ConnectSheetModel&)> apply;
    } cases[] = {
        {"server",
         [](ConnectSheetModel& s) {
             s.setHost("other.example.com");
         }},
        {"port",
         [](ConnectSheetModel& s) {
             s.setPort("2222");
         }},
    };
    for (const auto& c : cases) {
        dialog->choosePrivateKey();
        ASSERT_NE(chooser(), nullptr) << c.change;
        // The sheet changes underneath the open chooser.
        c.apply(*sheet);
        chooseKey();
        EXPECT_EQ(sheet->keyFile(), nullptr) << c.change;
        EXPECT_EQ(sheet->keyPicker(), nullptr) << c.change;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ConnectKeyChooserTest, CancellingTheSheetClosesTheChooser) {
    dialog->choosePrivateKey();
    QPointer<QFileDialog> open = chooser();
    ASSERT_NE(open, nullptr);
    sheet->cancel();
    QApplication::processEvents();
    EXPECT_FALSE(open && open->isVisible());
    EXPECT_EQ(sheet->keyFile(), nullptr);

    sheet->submit();
    ASSERT_FALSE(sheet->busy()) << "no key, no attempt";
    sheet->setSignInMethod(SiteSignInMethod::password);
    dialog->choosePrivateKey();
    EXPECT_EQ(sheet->keyPicker(), nullptr) << "only for private-key sign-in";
}

} // namespace
} // namespace tervalane
