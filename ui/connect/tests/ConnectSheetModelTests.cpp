#include "transport/TervalaneError.h"
#include "ui/connect/tests/ConnectSheetTesting.h"

#include <QObject>
#include <functional>
#include <vector>

namespace tervalane {
namespace {

using Blocker = ConnectSheetModel::ConnectBlocker;

class ConnectSheetState : public testing::ConnectSheetTest {};

TEST_F(ConnectSheetState, ASavedSiteFillsTheSheetAndKeepsItPreparing) {
    SavedSite saved = site(TransferProtocol::sftp);
    saved.sshMethod = "fingerprint-only";
    saved.startingDirectory = "/srv";
    saved.anonymousFTP = true;
    root->setSelectedSite(saved);
    ConnectSheetModel& form = open();

    EXPECT_EQ(form.signInMethod(), SiteSignInMethod::password);
    EXPECT_EQ(form.mode(), TransferProtocol::sftp);
    EXPECT_EQ(form.host(), "files.example.com");
    EXPECT_EQ(form.port(), "22");
    EXPECT_EQ(form.username(), "alice");
    EXPECT_EQ(form.siteName(), "Example");
    EXPECT_EQ(form.initialDirectory(), "/srv");
    // Anonymous sign-in is an FTP choice only.
    EXPECT_FALSE(form.anonymous());
    EXPECT_TRUE(form.saveSite());
    EXPECT_TRUE(form.preparingSavedSite());
    QObject picker;
    form.setKeyPicker(&picker);
    EXPECT_EQ(form.connectBlocker(), Blocker::preparingSavedSite);
    form.setKeyPicker(nullptr);

    form.appeared();
    EXPECT_FALSE(form.preparingSavedSite());
    EXPECT_EQ(form.focusedInput(), ConnectInput::password);
    EXPECT_EQ(form.connectBlocker(), std::nullopt);
}

TEST_F(ConnectSheetState, ASavedFTPSiteWithoutAnActiveChoiceTakesTheRootsDefault) {
    root->setDefaultActiveFTP(true);
    SavedSite saved = site(TransferProtocol::explicitFTPS);
    saved.anonymousFTP = true;
    root->setSelectedSite(saved);
    ConnectSheetModel& form = open();
    EXPECT_TRUE(form.activeFTP());
    EXPECT_TRUE(form.anonymous());
    EXPECT_EQ(form.filenameEncoding(), FTPFilenameEncoding::automatic);

    saved.activeFTP = false;
    saved.filenameEncoding = FTPFilenameEncoding::latin1;
    root->setSelectedSite(saved);
    ConnectSheetModel& stored = open();
    EXPECT_FALSE(stored.activeFTP());
    EXPECT_EQ(stored.filenameEncoding(), FTPFilenameEncoding::latin1);
}

TEST_F(ConnectSheetState, ARecentDraftIsTakenAsItIsEvenWhenItsProtocolIsMissing) {
    root->setRecentDraft(RecentEndpoint{TransferProtocol::sftp, "draft.example.com", 2200});
    root->setSaveNewSite(true);
    ConnectSheetModel& form = open(without({TransferProtocol::Case::sftp}));
    form.setUsername("alice");

    EXPECT_EQ(form.mode(), TransferProtocol::sftp);
    EXPECT_EQ(form.host(), "draft.example.com");
    EXPECT_EQ(form.port(), "2200");
    EXPECT_TRUE(form.saveSite());
    EXPECT_FALSE(form.preparingSavedSite());
    EXPECT_EQ(form.connectBlocker(), Blocker::unsupportedProtocol);
}

TEST_F(ConnectSheetState, AMissingPreferredProtocolFallsBackToFTPWithTLS) {
    root->setPreferredProtocol(TransferProtocol::sftp);
    ConnectSheetModel& fallback = open(without({TransferProtocol::Case::sftp}));
    EXPECT_EQ(fallback.mode(), TransferProtocol::explicitFTPS);
    EXPECT_EQ(fallback.port(), "21");
    EXPECT_TRUE(fallback.host().empty());

    root->setPreferredProtocol(TransferProtocol::implicitFTPS);
    ConnectSheetModel& preferred = open();
    EXPECT_EQ(preferred.mode(), TransferProtocol::implicitFTPS);
    EXPECT_EQ(preferred.port(), "990");
    preferred.appeared();
    EXPECT_EQ(preferred.focusedInput(), ConnectInput::host);
}

TEST_F(ConnectSheetState, OnlyADefaultPortFollowsTheProtocol) {
    const struct {
        const char* typed;
        const char* after;
    } cases[] = {{" 22 ", "21"}, {"22", "21"}, {"2222", "2222"}, {"", ""}};
    for (const auto& c : cases) {
        ConnectSheetModel& form = open();
        form.setMode(TransferProtocol::sftp);
        form.setPort(c.typed);
        form.setMode(TransferProtocol::explicitFTPS);
        EXPECT_EQ(form.port(), c.after) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(ConnectSheetState, EditsThatChangeTheAccountEmptyThePassword) {
    const struct {
        const char* edit;
        std::function<void(ConnectSheetModel&)> change;
        bool dropsServerTrust;
    } cases[] = {
        {"host", [](ConnectSheetModel& s) { s.setHost("other.example.com"); }, true},
        {"port", [](ConnectSheetModel& s) { s.setPort("2222"); }, true},
        {"protocol", [](ConnectSheetModel& s) { s.setMode(TransferProtocol::explicitFTPS); }, true},
        {"sign-in method",
         [](ConnectSheetModel& s) { s.setSignInMethod(SiteSignInMethod::privateKey); }, false},
    };
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::sftp);
        form.editPassword("secret");
        form.setRemember(true);
        form.setExpectedFingerprint("SHA256:abc");
        form.setKeyFile(std::make_shared<SSHKeyFile>("/home/alice/.ssh/id_ed25519"));
        const Uuid lookup = form.passwordLookup();

        c.change(form);
        EXPECT_TRUE(form.password().empty()) << c.edit;
        EXPECT_FALSE(form.remember()) << c.edit;
        EXPECT_FALSE(form.passwordWasEdited()) << c.edit;
        EXPECT_NE(form.passwordLookup(), lookup) << c.edit;
        EXPECT_EQ(form.keyFile(), nullptr) << c.edit;
        EXPECT_EQ(form.expectedFingerprint().empty(), c.dropsServerTrust) << c.edit;
    }

    ConnectSheetModel& ftp = ready(TransferProtocol::explicitFTPS);
    ftp.editPassword("secret");
    ftp.setRemember(true);
    ftp.setAnonymous(true);
    EXPECT_TRUE(ftp.password().empty());
    EXPECT_FALSE(ftp.remember());

    ConnectSheetModel& kept = ready(TransferProtocol::explicitFTPS);
    kept.editPassword("secret");
    kept.setUsername("bob");
    kept.setAdvanced(true);
    kept.setInitialDirectory("/srv");
    EXPECT_EQ(kept.password(), "secret");
}

TEST_F(ConnectSheetState, ThePasswordFieldCountsOnlyRealChanges) {
    ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS);
    form.editPassword("secret");
    ASSERT_TRUE(form.passwordWasEdited());
    form.clearPassword();
    form.editPassword("");
    EXPECT_FALSE(form.passwordWasEdited());
    form.editPassword("é");
    EXPECT_TRUE(form.passwordWasEdited());
    EXPECT_EQ(form.password(), "é");
}

TEST_F(ConnectSheetState, ConnectIsBlockedByTheFirstReasonInItsOrder) {
    QObject picker;
    const struct {
        const char* state;
        std::function<void(ConnectSheetModel&)> setUp;
        std::optional<Blocker> first;
        ConnectSheetModel::Supports supports = everything();
    } cases[] = {
        {"busy beats a key chooser and an empty host",
         [&](ConnectSheetModel& s) {
             s.submit();
             s.setKeyPicker(&picker);
             s.setHost("");
         },
         Blocker::busy},
        {"a key chooser beats an empty host",
         [&](ConnectSheetModel& s) {
             s.setKeyPicker(&picker);
             s.setHost("");
         },
         Blocker::choosingKey},
        {"a host of blanks beats an empty user name",
         [](ConnectSheetModel& s) {
             s.setHost(" \n\t");
             s.setUsername("");
         },
         Blocker::emptyHost},
        {"an empty user name beats a missing key",
         [](ConnectSheetModel& s) {
             s.setMode(TransferProtocol::sftp);
             s.setSignInMethod(SiteSignInMethod::privateKey);
             s.setUsername("");
         },
         Blocker::emptyUsername},
        {"a user name of one blank is one", [](ConnectSheetModel& s) { s.setUsername(" "); },
         std::nullopt},
        {"anonymous needs no user name",
         [](ConnectSheetModel& s) {
             s.setAnonymous(true);
             s.setUsername("");
         },
         std::nullopt},
        {"a missing key",
         [](ConnectSheetModel& s) {
             s.setMode(TransferProtocol::sftp);
             s.setSignInMethod(SiteSignInMethod::privateKey);
         },
         Blocker::missingKeyFile},
        {"an unavailable protocol beats a missing consent",
         [](ConnectSheetModel& s) {
             s.setMode(TransferProtocol::ftp);
             s.setPlainConsent(false);
         },
         Blocker::unsupportedProtocol, without({TransferProtocol::Case::ftp})},
    };
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS, c.supports);
        c.setUp(form);
        EXPECT_EQ(form.connectBlocker(), c.first) << c.state;
    }

    ConnectSheetModel& plain = ready(TransferProtocol::ftp);
    plain.setPlainConsent(false);
    EXPECT_EQ(plain.connectBlocker(), Blocker::plainFTPWithoutConsent);
    EXPECT_EQ(plain.connectTitle(), "Connect Insecurely");
    EXPECT_FALSE(plain.connectIsDefault());
    plain.setPlainConsent(true);
    EXPECT_EQ(plain.connectBlocker(), std::nullopt);
}

TEST_F(ConnectSheetState, SubmitChecksThePortText) {
    const struct {
        const char* text;
        std::optional<std::int64_t> port;
    } cases[] = {{"+21", 21}, {" 2222\n", 2222}, {"65535", 65535},
                 {"0", {}},   {"65536", {}},     {"21a", {}},
                 {"", {}},    {"-21", {}},       {"99999999999999999999", {}}};
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS);
        form.setPort(c.text);
        std::vector<ConnectSheetModel::AttemptRequest> requests;
        QObject::connect(&form, &ConnectSheetModel::attemptRequested,
                         [&](const auto& request) { requests.push_back(request); });
        form.submit();
        driver.drain();
        if (c.port) {
            EXPECT_TRUE(form.busy()) << c.text;
            ASSERT_EQ(requests.size(), 1u) << c.text;
            EXPECT_EQ(requests[0].port, *c.port);
            EXPECT_EQ(requests[0].attempt, form.attempt());
            EXPECT_EQ(requests[0].directory, std::nullopt);
            EXPECT_FALSE(form.failureNotice());
        } else {
            EXPECT_FALSE(form.busy()) << c.text;
            EXPECT_TRUE(requests.empty()) << c.text;
            ASSERT_TRUE(form.failureNotice()) << c.text;
            EXPECT_EQ(*form.failureNotice(),
                      ConnectionErrorDetails::forError(
                          TervalaneError(TervalaneError::Case::invalidPort),
                          TransferProtocol::explicitFTPS, "files.example.com",
                          ConnectSheetModel::portNumber(c.text).value_or(0)));
            EXPECT_EQ(form.failureFocus(), ConnectInput::port) << c.text;
        }
    }
}

TEST_F(ConnectSheetState, SubmitWantsAFullStartingDirectory) {
    const struct {
        const char* text;
        std::optional<RemotePath> directory;
        bool accepted;
    } cases[] = {{"public_html", {}, false},
                 {"/srv/../etc", {}, false},
                 {"/", RemotePath::root(), true},
                 {"/srv/www", RemotePath({"srv", "www"}), true},
                 {"", {}, true}};
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS);
        form.setInitialDirectory(c.text);
        root->setReviewingSSHHost(SSHHost("files.example.com", 22));
        std::vector<ConnectSheetModel::AttemptRequest> requests;
        QObject::connect(&form, &ConnectSheetModel::attemptRequested,
                         [&](const auto& request) { requests.push_back(request); });
        form.submit();
        driver.drain();
        if (c.accepted) {
            ASSERT_EQ(requests.size(), 1u) << c.text;
            EXPECT_EQ(requests[0].directory, c.directory) << c.text;
            continue;
        }
        EXPECT_TRUE(requests.empty()) << c.text;
        EXPECT_FALSE(form.busy());
        EXPECT_TRUE(form.advanced());
        EXPECT_EQ(form.failureFocus(), ConnectInput::startingDirectory);
        EXPECT_EQ(root->reviewingSSHHost(), std::nullopt);
        ASSERT_TRUE(form.failureNotice());
        EXPECT_EQ(form.failureNotice()->title, "Check the Starting Directory");
        EXPECT_EQ(form.failureNotice()->message,
                  "The starting directory must be a full server path beginning with /, such as "
                  "/public_html. Leave it blank to use the account’s login folder. Open Advanced "
                  "to correct the path.");
        EXPECT_EQ(form.failureNotice()->technicalDetails, std::nullopt);
        form.closeFailureAlert(true);
        EXPECT_EQ(form.focusedInput(), ConnectInput::startingDirectory);
        EXPECT_FALSE(form.failureNotice());
    }
}

TEST_F(ConnectSheetState, ASubmitWhileSomethingRunsIsIgnoredAndCancelMakesAnAttemptStale) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    int requests = 0;
    QObject::connect(&form, &ConnectSheetModel::attemptRequested, [&] { ++requests; });
    form.setSignInMethod(SiteSignInMethod::privateKey);
    form.submit();
    EXPECT_FALSE(form.busy());

    form.setSignInMethod(SiteSignInMethod::agent);
    form.submit();
    const Uuid attempt = form.attempt();
    EXPECT_TRUE(form.busy());
    EXPECT_EQ(requests, 0) << "the attempt starts on a later turn";
    form.submit();
    EXPECT_EQ(form.attempt(), attempt);

    form.cancel();
    driver.drain();
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(form.busy());
    EXPECT_NE(form.attempt(), attempt);
}

TEST_F(ConnectSheetState, CancelStopsWhatRunsAndTheCancelButtonClosesTheSheet) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    QObject picker;
    const auto inspection = CancellationToken::make();
    form.editPassword("secret");
    form.setInspection(inspection);
    form.setKeyPicker(&picker);
    root->setReviewingSSHHost(SSHHost("files.example.com", 22));
    int dismissed = 0;
    QObject::connect(&form, &ConnectSheetModel::dismissRequested, [&] { ++dismissed; });

    form.cancelAndClose();
    EXPECT_TRUE(inspection->isCancelled());
    EXPECT_EQ(form.inspection(), nullptr);
    EXPECT_EQ(form.keyPicker(), nullptr);
    EXPECT_TRUE(form.password().empty());
    EXPECT_EQ(root->reviewingSSHHost(), std::nullopt);
    EXPECT_FALSE(root->showConnect());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ConnectSheetState, AKeyChoiceCountsOnlyForTheSheetItWasOpenedFor) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    QObject picker;
    EXPECT_FALSE(form.beginKeyChoice(&picker)) << "password sign-in wants no key";
    form.setSignInMethod(SiteSignInMethod::privateKey);
    auto choice = form.beginKeyChoice(&picker);
    ASSERT_TRUE(choice);
    QObject second;
    EXPECT_FALSE(form.beginKeyChoice(&second));

    auto stale = *choice;
    stale.attempt = Uuid::random();
    form.finishKeyChoice(stale, "/home/alice/.ssh/id_ed25519");
    EXPECT_EQ(form.keyFile(), nullptr);
    EXPECT_EQ(form.keyPicker(), nullptr);
    // Its chooser is gone from the sheet, so a second answer finds nothing.
    form.finishKeyChoice(*choice, "/home/alice/.ssh/id_ed25519");
    EXPECT_EQ(form.keyFile(), nullptr);

    choice = form.beginKeyChoice(&picker);
    ASSERT_TRUE(choice);
    form.editPassword("old");
    form.finishKeyChoice(*choice, "/home/alice/.ssh/id_ed25519");
    ASSERT_NE(form.keyFile(), nullptr);
    EXPECT_EQ(form.keyFile()->path(), "/home/alice/.ssh/id_ed25519");
    EXPECT_TRUE(form.password().empty());
    EXPECT_EQ(form.focusedInput(), ConnectInput::password);

    form.submit();
    EXPECT_FALSE(form.beginKeyChoice(&second)) << "not while connecting";
}

TEST_F(ConnectSheetState, TheStatusAndTheFormAreaFollowTheirRules) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    EXPECT_EQ(form.statusText(), "");
    form.submit();
    EXPECT_EQ(form.statusText(), "Connecting…");
    form.setInspection(CancellationToken::make());
    EXPECT_EQ(form.statusText(), "Checking server identity…");

    EXPECT_EQ(ConnectSheetModel::formHeightLimit(std::nullopt), 570);
    EXPECT_EQ(ConnectSheetModel::formHeightLimit(600), 370);
    EXPECT_EQ(ConnectSheetModel::formHeightLimit(300), 200);
}

} // namespace
} // namespace tervalane
