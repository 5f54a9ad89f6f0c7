/*
 * Runs the connect sheet from submit to result against servers on loopback. open() puts a
 * ConnectFlow on a new ConnectSheetModel, and an attempt then ends in a workspace connection, a
 * presented host key or a failure notice, which the tests await by running the Qt event loop. An
 * SSH server that is not yet trusted takes two submits: the first presents its key, the second
 * hands that key back with a flag for remembering it. The last test uses a ConnectDialog in place
 * of the flow.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/tests/RawDatabase.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SilentListener.h"
#include "testing/SshAgent.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "testing/TrustTestCertificates.h"
#include "transport/SSHHost.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectDialog.h"
#include "ui/connect/ConnectFlow.h"
#include "ui/connect/ConnectIdentityReview.h"
#include "ui/connect/ConnectSheetModel.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its C name, hence the extern "C". Each line of the string
    // is one pattern, matched against the frames of a leak's stack.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using testing::ProftpdServer;

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication takes argc by reference and goes on using argv, so both must live as long as
    // the application. The static pointer makes every test share one instance, as Qt allows only
    // one per process.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The connect flow of a sheet on a real workspace over a temporary store, the
// test session's keyring and proftpd on loopback.
class ConnectFlowTest : public ::testing::Test {
public:
    ConnectFlowTest() {
        // The temporary home must be in place before the workspace is built.
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        window.resize(900, 560);
        workspace->setWorkspaceWindow(new WidgetWorkspaceWindow(&window));
        window.show();
        // A constructor cannot use ASSERT macros, because they return from the function, so a
        // window that is never exposed is reported here and the test still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~ConnectFlowTest() override {
        // The dialog and the flow both work on the sheet, so they go before it.
        dialog.reset();
        flow.reset();
        sheet.reset();
        // The workspace's store work after connecting ends before it goes.
        for (int turn = 0; turn < 5; ++turn) {
            // Waiting ends the store calls in the pool, and processing events delivers their
            // results, which may start further calls. The two steps therefore alternate for a few
            // rounds instead of running once.
            workspace->storeCalls().waitForDone();
            QApplication::processEvents();
        }
    }

    // The returned reference is valid until the next open(), which replaces the sheet. The
    // workspace's connect flag is set again each time because a successful connection clears it.
    ConnectSheetModel& open() {
        workspace->setShowConnect(true);
        // The old flow refers to the old sheet, so it must be gone before the assignment below
        // destroys that sheet.
        flow.reset();
        sheet = std::make_unique<ConnectSheetModel>(*workspace);
        flow = std::make_unique<ConnectFlow>(*sheet);
        return *sheet;
    }

    // A new SFTP connection to proftpd with its password, saved with it.
    ConnectSheetModel& sftpForm() {
        ConnectSheetModel& form = open();
        form.setMode(TransferProtocol::sftp);
        form.setHost(server.host);
        form.setPort(std::to_string(server.sftpPort()));
        form.setUsername(server.account().user);
        form.editPassword(server.account().password);
        form.setSaveSite(true);
        form.setRemember(true);
        return form;
    }

    // Waits until the sheet's attempt has ended, or the sheet was closed.
    void settle() {
        // An attempt that stops to present a key also counts as ended, so callers still have to
        // check which outcome they got. A timeout fails the test but returns only from this
        // helper, and the caller goes on.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sheet->busy() || !workspace->showConnect(); }, 20000));
    }

    // The store files trusted SSH keys under host and port, so lookups must use the SFTP port and
    // not the FTP one.
    SSHHost endpoint() const { return SSHHost(server.host, server.sftpPort()); }

    // Members are built in the order they are declared. The application has to come before the
    // window, since no widget may be created without a QApplication.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    ProftpdServer server;
    std::unique_ptr<WorkspaceModel> workspace;
    QMainWindow window;
    std::unique_ptr<ConnectSheetModel> sheet;
    std::unique_ptr<ConnectFlow> flow;
    std::unique_ptr<ConnectDialog> dialog;
};

TEST_F(ConnectFlowTest, TrustAndRememberConnectsSavesAndTheSavedSiteThenConnectsByItself) {
    ConnectSheetModel& form = sftpForm();
    form.submit();
    settle();
    ASSERT_TRUE(form.presented()) << form.alertMessage();
    // This is a copy because setPresented(std::nullopt) below clears the form's own value, while
    // the second submit still needs the key.
    const PresentedKey presented = *form.presented();
    EXPECT_EQ(presented.title(), "Verify Server Identity");
    EXPECT_EQ(presented.key.fingerprint(), server.sftpHostKey().fingerprint);
    EXPECT_FALSE(workspace->connection());

    form.setPresented(std::nullopt);
    // With true the key is remembered, which is why the checks below find it both in the saved
    // site and in the store's trusted keys.
    form.submit(presented, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
    EXPECT_FALSE(workspace->showConnect());
    // Saving runs after connecting, so the site may appear later than the connection and needs its
    // own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->sites().size() == 1; }, 10000))
        << workspace->error().value_or("");
    const SavedSite site = workspace->sites().front();
    EXPECT_EQ(site.sshFingerprint, server.sftpHostKey().fingerprint);
    EXPECT_EQ(site.sshMethod, "standard");
    EXPECT_EQ(workspace->store()->password(site), SecretText(server.account().password));
    EXPECT_EQ(workspace->store()->trustedSSHKey(endpoint())->fingerprint(),
              server.sftpHostKey().fingerprint);

    // The second half starts from the saved site with automatic connecting on. appeared() alone
    // must lead to a connection, and no key may be presented because it is already trusted.
    workspace->disconnect();
    workspace->setSelectedSite(site);
    workspace->setAutoConnectSavedSite(true);
    ConnectSheetModel& again = open();
    again.appeared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << again.alertMessage();
    EXPECT_FALSE(again.presented());
}

TEST_F(ConnectFlowTest, TrustOnceThenAWrongPasswordKeepsTheSheetAndNeedsNoSecondReview) {
    ConnectSheetModel& form = sftpForm();
    form.submit();
    settle();
    ASSERT_TRUE(form.presented());
    const PresentedKey presented = *form.presented();
    form.setPresented(std::nullopt);
    // The password is spoiled between the review and the second submit, so the key is accepted and
    // the attempt fails only at signing in.
    form.editPassword("not the password");
    form.submit(presented, false);
    settle();
    EXPECT_TRUE(workspace->showConnect());
    EXPECT_FALSE(workspace->connection());
    ASSERT_TRUE(form.failureNotice());
    EXPECT_EQ(form.failureFocus(), ConnectInput::password);
    // Trust given once stays with the sheet after the failed sign-in, while the store holds no key
    // for this server.
    ASSERT_TRUE(form.temporaryTrust());
    EXPECT_EQ(form.temporaryTrust()->key, presented.key);
    EXPECT_FALSE(workspace->store()->trustedSSHKey(endpoint()));

    form.closeFailureAlert(true);
    form.editPassword(server.account().password);
    // No key is passed this time. The sheet's temporary trust covers the server's key, so the
    // attempt connects without another review.
    form.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
    // Trusted once: the password was not saved with the site.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->sites().size() == 1; }, 10000));
    // Trusting once leaves no fingerprint in the saved site, unlike trusting and remembering in
    // the test above.
    EXPECT_FALSE(workspace->sites().front().sshFingerprint);
}

TEST_F(ConnectFlowTest, KeysThatDifferFromTheServersOrEachOtherAreNeverOfferedForTrust) {
    // Another valid fingerprint than the server's.
    const std::string other = "SHA256:" + std::string(43, 'A');
    // The first row expects a typed pin, the second a remembered key, and both end in a review of
    // the server's real key. In the third the two expectations contradict each other, so there is
    // nothing to review and the attempt ends in a failure.
    const struct {
        const char* name;
        bool rememberOther;
        const char* typedPin;
        // None: refused before any contact, with this failure title.
        std::optional<std::string> review;
        std::string failure;
    } cases[] = {
        {"a typed pin that differs", false, other.c_str(), "Server Fingerprint Doesn’t Match", ""},
        {"another remembered key", true, "", "Server Identity Has Changed", ""},
        {"a pin differing from the remembered key", true, "placeholder", std::nullopt,
         "Server Fingerprints Don’t Match"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.rememberOther)
            workspace->store()->rememberSSHKey(SSHHostKey(other), endpoint());
        ConnectSheetModel& form = sftpForm();
        // The word "placeholder" stands for the server's real fingerprint. The pin is then right
        // for the server but differs from the remembered key, and that alone must stop the
        // attempt.
        const std::string pin = std::string(each.typedPin) == "placeholder"
                                    ? server.sftpHostKey().fingerprint
                                    : std::string(each.typedPin);
        form.setExpectedFingerprint(pin);
        form.submit();
        settle();
        EXPECT_FALSE(workspace->connection());
        if (each.review) {
            ASSERT_TRUE(form.presented()) << form.alertMessage();
            EXPECT_EQ(form.presented()->title(), *each.review);
            EXPECT_EQ(form.presented()->key.fingerprint(), server.sftpHostKey().fingerprint);
            ASSERT_TRUE(form.presented()->expected);
            // The other fingerprint is written with the SHA256: prefix and without padding, while
            // fingerprint() returns the bare padded form, so it is normalized before comparing.
            EXPECT_EQ(form.presented()->expected->fingerprint(),
                      SSHCredentials::normalizedFingerprint(other));
            EXPECT_FALSE(form.failureNotice());
        } else {
            EXPECT_FALSE(form.presented());
            EXPECT_EQ(form.alertTitle(), each.failure);
        }
        // Each row must leave no trace for the next: the attempt is withdrawn, and the remembered
        // key, the only one in the store, is forgotten.
        form.cancel();
        if (each.rememberOther)
            workspace->store()->forgetSSHServer(workspace->store()->trustedSSHServers().front());
    }
}

TEST_F(ConnectFlowTest, TheFTPFamilyConnectsWithTheTestAuthority) {
    // The test authority is trusted for as long as this object lives, so it has to outlast all
    // attempts in the test.
    testing::TrustTestCertificates trust;
    // Explicit FTPS starts in plain text and then switches to TLS, while implicit FTPS speaks TLS
    // from the first byte, so each mode needs its own port.
    const struct {
        TransferProtocol mode;
        int port;
    } cases[] = {
        {TransferProtocol::explicitFTPS, server.port()},
        {TransferProtocol::implicitFTPS, server.implicitTlsPort()},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.mode.scheme()));
        ConnectSheetModel& form = open();
        form.setMode(each.mode);
        form.setHost(server.host);
        form.setPort(std::to_string(each.port));
        form.setUsername(server.account().user);
        form.editPassword(server.account().password);
        form.submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
            << form.alertMessage();
        EXPECT_FALSE(workspace->showConnect());
        // The next row waits for a connection to appear, so this one must be gone or that wait
        // would succeed at once.
        workspace->disconnect();
    }
}

TEST_F(ConnectFlowTest, AnUnverifiedCertificateAndAWrongPasswordKeepTheSheetOpen) {
    ConnectSheetModel& form = open();
    form.setMode(TransferProtocol::explicitFTPS);
    form.setHost(server.host);
    form.setPort(std::to_string(server.port()));
    form.setUsername(server.account().user);
    form.editPassword(server.account().password);
    // The password is right but the test authority is not trusted yet, so the attempt has to fail
    // on the certificate.
    form.submit();
    settle();
    EXPECT_FALSE(workspace->connection());
    EXPECT_EQ(form.alertTitle(), "Server Certificate Could Not Be Verified");

    // With the authority trusted from here on, the same server passes the certificate check and
    // the wrong password becomes the reason for the failure.
    testing::TrustTestCertificates trust;
    form.closeFailureAlert(false);
    form.editPassword("not the password");
    form.submit();
    settle();
    EXPECT_FALSE(workspace->connection());
    EXPECT_EQ(form.failureFocus(), ConnectInput::password);
}

TEST_F(ConnectFlowTest, ASavedPasswordFillsOnlyItsUnchangedSiteAndIsCheckedAgainBeforeUse) {
    testing::TrustTestCertificates trust;
    SavedSite site;
    site.name = "Loopback";
    site.mode = TransferProtocol::explicitFTPS;
    site.host = server.host;
    site.port = server.port();
    site.username = server.account().user;
    SiteStore& store = *workspace->store();
    store.save(site);
    // In the first row no password is stored, which is no error: the field is empty and takes the
    // focus. In the second a password is stored but the site has since been renamed, so the
    // sheet's copy is out of date and the password must not be filled in.
    const struct {
        const char* name;
        std::function<void(SavedSite&)> before;
        bool stored;
        std::optional<std::string> notice;
    } cases[] = {
        {"no item: the password field waits", [](SavedSite&) {}, false, std::nullopt},
        {"the site changed in the store",
         [&](SavedSite& each) {
             // The local copy is renamed along with the stored site, so that current still matches
             // the store when its password is forgotten at the end of the row.
             store.renameSite(each, "Renamed");
             each.name = "Renamed";
         },
         true, "Couldn’t Read Saved Password"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The sheet is given shown, the site as it was before the change, while current follows
        // the store. In the renamed row the two differ, and that difference is what the sheet has
        // to notice.
        SavedSite shown = store.sites().front();
        if (each.stored)
            store.remember(server.account().password, shown);
        SavedSite current = shown;
        each.before(current);
        workspace->setSelectedSite(shown);
        workspace->setAutoConnectSavedSite(true);
        ConnectSheetModel& form = open();
        form.appeared();
        // Looking up the password is asynchronous, so the checks wait until it is over. Automatic
        // connecting is on, yet without a password no attempt may be running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.preparingSavedSite(); }, 10000));
        EXPECT_TRUE(form.password().empty());
        EXPECT_FALSE(form.busy());
        if (each.notice) {
            EXPECT_EQ(form.alertTitle(), *each.notice);
            EXPECT_EQ(form.failureFocus(), ConnectInput::password);
        } else {
            EXPECT_FALSE(form.failureNotice());
            EXPECT_EQ(form.focusedInput(), ConnectInput::password);
        }
        store.forgetPassword(current);
    }

    // Filled in and connected by itself; then the item changes before the
    // next submit of a sheet filled from it.
    SavedSite saved = store.sites().front();
    // The site was read again after the loop, so it carries the new name and its password can be
    // filled in. Automatic connecting was turned on in the loop and is not set again here.
    store.remember(server.account().password, saved);
    workspace->setSelectedSite(saved);
    ConnectSheetModel& form = open();
    form.appeared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
    workspace->disconnect();
    // The connection wrote its options into the site, which the next sheet
    // opens.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !workspace->sites().empty() && workspace->sites().front().activeFTP; },
        10000));
    // The site has to be read again, because a copy from before the options were written would
    // count as changed, as in the second row above.
    saved = workspace->sites().front();
    workspace->setSelectedSite(saved);

    // Without automatic connecting the sheet only fills in the password and waits, which leaves
    // time to change the stored one.
    workspace->setAutoConnectSavedSite(false);
    ConnectSheetModel& again = open();
    again.appeared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.preparingSavedSite(); }, 10000));
    EXPECT_EQ(again.password(), SecretText(server.account().password));
    EXPECT_FALSE(again.busy());
    // The sheet still holds the old password when the store gets another. submit() must notice
    // this, refuse to connect and empty the field.
    store.remember("another password", saved);
    again.submit();
    settle();
    EXPECT_FALSE(workspace->connection());
    EXPECT_EQ(again.alertTitle(), "Saved Password Changed");
    EXPECT_TRUE(again.password().empty());
}

TEST_F(ConnectFlowTest, ASaveFailingAfterConnectingIsTheWorkspacesErrorAndTheConnectionStays) {
    testing::TrustTestCertificates trust;
    {
        // The trigger makes the insertion of a site record fail and lets records of other kinds
        // through. The block closes this second database handle before the attempt starts.
        testing::RawDatabase raw(workspace->store()->databaseIdentity());
        raw.execute("CREATE TRIGGER fail_site BEFORE INSERT ON records WHEN NEW.kind='" +
                    std::string(recordKind::site) + "' BEGIN SELECT RAISE(ABORT,'injected'); END");
    }
    ConnectSheetModel& form = open();
    form.setMode(TransferProtocol::explicitFTPS);
    form.setHost(server.host);
    form.setPort(std::to_string(server.port()));
    form.setUsername(server.account().user);
    form.editPassword(server.account().password);
    form.setSaveSite(true);
    form.setRemember(true);
    form.submit();
    // The error arrives after the connection, once saving has been tried, so the wait is for the
    // error. The connection is checked afterwards to show that it survived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->error().has_value(); }, 20000))
        << form.alertMessage();
    EXPECT_TRUE(workspace->error()->starts_with(
        "Connected, but saving the site or password failed. Tervalane could not open or "
        "update its local database."))
        << *workspace->error();
    EXPECT_TRUE(workspace->connection());
    EXPECT_TRUE(workspace->store()->sites().empty());
}

TEST_F(ConnectFlowTest, ACompletionAfterCancelAndResubmitChangesNothing) {
    testing::TrustTestCertificates trust;
    ConnectSheetModel& form = open();
    form.setMode(TransferProtocol::explicitFTPS);
    form.setHost(server.host);
    form.setPort(std::to_string(server.port()));
    form.setUsername(server.account().user);
    form.editPassword("not the password");
    // Cancelled as soon as the flow has handed the attempt to the workspace.
    bool handedOff = false;
    // Qt calls the slots of a signal in the order they were connected. open() created the flow
    // before this lambda was connected, so the workspace is already connecting when the cancel
    // comes.
    const auto once = QObject::connect(&form, &ConnectSheetModel::attemptRequested, [&] {
        handedOff = workspace->connecting();
        form.cancel();
    });
    form.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.busy(); }, 10000));
    // Without this the second submit would be cancelled by the same lambda.
    QObject::disconnect(once);
    EXPECT_TRUE(handedOff);
    // The withdrawn attempt's failure never reaches the sheet.
    form.editPassword(server.account().password);
    form.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
    // The first attempt used a wrong password, so its failure arriving late would show up here as
    // a notice.
    EXPECT_FALSE(form.failureNotice());
}

TEST_F(ConnectFlowTest, OpenSSHSignsInWithAKeyItsPassphraseOrTheAgent) {
    testing::OpenSshServer sshd;
    testing::SshAgent agent;
    agent.add(testing::testClientKey());
    // The passphrase goes in through the password field. The agent row has neither a key file nor
    // a passphrase.
    const struct {
        const char* name;
        SiteSignInMethod method;
        const testing::SshKey* key;
        std::string passphrase;
        bool connects;
    } cases[] = {
        {"a key", SiteSignInMethod::privateKey, &testing::testClientKey(), "", true},
        {"a key and its passphrase", SiteSignInMethod::privateKey,
         &testing::testProtectedClientKey(), testing::testProtectedClientKey().passphrase, true},
        {"a wrong passphrase", SiteSignInMethod::privateKey, &testing::testProtectedClientKey(),
         "not the passphrase", false},
        {"the agent", SiteSignInMethod::agent, nullptr, "", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The agent can be reached in every row and holds a key that the server accepts, as the
        // last row shows. The row with the wrong passphrase therefore also proves that a key file
        // which cannot be opened does not fall back to the agent.
        testing::ScopedEnvironment socket;
        socket.set("SSH_AUTH_SOCK", agent.socketPath());
        ConnectSheetModel& form = open();
        form.setMode(TransferProtocol::sftp);
        form.setHost(sshd.host);
        form.setPort(std::to_string(sshd.port()));
        form.setUsername(sshd.account().user);
        form.setSignInMethod(each.method);
        if (each.key)
            form.setKeyFile(std::make_shared<SSHKeyFile>(each.key->privatePath));
        form.editPassword(each.passphrase);
        // A typed fingerprint that matches does not replace the review. The key is still
        // presented, but with no expected key beside it, because nothing differs.
        form.setExpectedFingerprint(sshd.hostKey().fingerprint);
        form.submit();
        settle();
        ASSERT_TRUE(form.presented()) << form.alertMessage();
        const PresentedKey presented = *form.presented();
        EXPECT_FALSE(presented.expected);
        form.setPresented(std::nullopt);
        // The key is trusted only once and the next row opens a new sheet, so each row goes
        // through the review again.
        form.submit(presented, false);
        settle();
        EXPECT_EQ(workspace->connection().has_value(), each.connects) << form.alertMessage();
        EXPECT_EQ(form.failureNotice().has_value(), !each.connects);
        workspace->disconnect();
    }
}

TEST_F(ConnectFlowTest, PlainFTPConnectsOnlyWithConsent) {
    ConnectSheetModel& form = open();
    form.setMode(TransferProtocol::ftp);
    form.setHost(server.host);
    form.setPort(std::to_string(server.port()));
    form.setUsername(server.account().user);
    form.editPassword(server.account().password);
    EXPECT_EQ(form.connectTitle(), "Connect Insecurely");
    // Without consent the attempt has to end in the insecure FTP failure, although server, port
    // and password are all correct. Only the title is compared with what forError gives.
    form.submit();
    settle();
    EXPECT_FALSE(workspace->connection());
    ASSERT_TRUE(form.failureNotice());
    EXPECT_EQ(form.alertTitle(),
              ConnectionErrorDetails::forError(TervalaneError(TervalaneError::Case::insecureFTP),
                                               TransferProtocol::ftp, server.host, server.port())
                  .title);

    form.closeFailureAlert(false);
    // The consent is the one new input here, as the password typed again is the same, so it alone
    // makes the difference.
    form.setPlainConsent(true);
    form.editPassword(server.account().password);
    form.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
}

TEST_F(ConnectFlowTest, CancellingWhileTheServersKeyIsFetchedShowsNothing) {
    testing::SilentListener silent;
    ConnectSheetModel& form = sftpForm();
    // This replaces the proftpd port that sftpForm() filled in. The key fetch stays pending on the
    // listener, which gives the test time to cancel it.
    form.setPort(std::to_string(silent.port()));
    form.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.inspection() != nullptr; }, 10000));
    EXPECT_EQ(form.statusText(), "Checking server identity…");
    // The test keeps its own handle on the token, so it can still be checked after cancel(),
    // whatever the form then holds.
    const auto token = form.inspection();
    form.cancel();
    EXPECT_TRUE(token->isCancelled());
    // The fetch gives up on the cancelled token and its end is dropped.
    QThreadPool::globalInstance()->waitForDone();
    // The worker has ended by now, but its result may still be queued for this thread. It must be
    // delivered before the checks, or they would pass without showing that it is dropped.
    QApplication::processEvents();
    EXPECT_FALSE(form.busy());
    EXPECT_FALSE(form.presented());
    EXPECT_FALSE(form.failureNotice());
}

TEST_F(ConnectFlowTest, TheReviewOverTheSheetShowsTheKeyAndItsButtonsTrust) {
    ConnectSheetModel& form = sftpForm();
    // The dialog runs the sheet's attempts itself.
    flow.reset();
    // The flow had to go first, or each attempt would be run twice, once by the flow and once by
    // the dialog.
    dialog = std::make_unique<ConnectDialog>(form, &window);
    bool openedTrustedServers = false;
    dialog->setTrustedServersOpener([&] { openedTrustedServers = true; });
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    form.submit();
    ConnectIdentityReview* review = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The review is created only when the server's key has arrived, so it is looked up
            // again on each turn of the wait.
            review = dialog->findChild<ConnectIdentityReview*>();
            return review && review->isVisible();
        },
        20000))
        << form.alertMessage();
    EXPECT_EQ(review->windowModality(), Qt::WindowModal);
    const auto* fingerprint = review->findChild<QLabel*>("connect.review.fingerprint");
    ASSERT_NE(fingerprint, nullptr);
    // Plain text makes the label show its content literally instead of interpreting it as markup.
    EXPECT_EQ(fingerprint->textFormat(), Qt::PlainText);
    const std::string& padded = server.sftpHostKey().fingerprint;
    // The fingerprint is shown the way OpenSSH prints it, with the prefix and without the padding:
    // 44 characters ending in one equals sign become SHA256: and 43 characters.
    EXPECT_EQ(fingerprint->text().toStdString(), "SHA256:" + padded.substr(0, padded.find('=')));
    // A set ignores the order of the buttons, while the comparison still fails on a missing or an
    // additional label.
    std::set<QString> buttons;
    for (const auto* button : review->findChildren<QPushButton*>())
        buttons.insert(button->text());
    EXPECT_EQ(buttons, (std::set<QString>{"Copy Fingerprint", "Cancel", "Trust Once",
                                          "Trust and Remember"}));
    EXPECT_FALSE(openedTrustedServers);

    // The click alone has to hand the key back and take the attempt on to a connection, since the
    // test does not call submit() again.
    review->findChild<QPushButton*>("connect.review.trustAndRemember")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().has_value(); }, 20000))
        << form.alertMessage();
}

} // namespace
} // namespace tervalane
