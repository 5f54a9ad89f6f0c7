#include "ui/connect/ConnectFormRows.h"
#include "ui/connect/tests/ConnectSheetTesting.h"

#include <QObject>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace tervalane {
namespace {

class ConnectFormRows : public testing::ConnectSheetTest {
protected:
    std::map<std::string, ConnectFormRow> rows() {
        std::map<std::string, ConnectFormRow> byName;
        for (ConnectFormRow& row : connectFormRows(*sheet))
            byName.emplace(row.objectName, std::move(row));
        return byName;
    }
    std::set<std::string> shown() {
        std::set<std::string> names;
        for (const auto& [name, row] : rows())
            if (row.shown)
                names.insert(name);
        return names;
    }
};

// Shown in every case with the advanced options open.
const std::set<std::string> always = {
    "connect.protocol",         "connect.host",     "connect.pasteURL",        "connect.port",
    "connect.username",         "connect.saveSite", "connect.advancedDivider", "connect.advanced",
    "connect.startingDirectory"};

TEST_F(ConnectFormRows, TheRowsFollowProtocolSignInAndSaving) {
    const struct {
        const char* form;
        std::function<void(ConnectSheetModel&)> setUp;
        std::set<std::string> extra;
    } cases[] = {
        {"SFTP with a password",
         [](ConnectSheetModel&) {},
         {"connect.signInDivider", "connect.signInMethod", "connect.password",
          "connect.fingerprint"}},
        {"SFTP with a key",
         [](ConnectSheetModel& s) { s.setSignInMethod(SiteSignInMethod::privateKey); },
         {"connect.signInDivider", "connect.signInMethod", "connect.keyFile", "connect.password",
          "connect.fingerprint"}},
        {"SFTP with prompts, saving",
         [](ConnectSheetModel& s) {
             s.setSignInMethod(SiteSignInMethod::interactive);
             s.setSaveSite(true);
         },
         {"connect.signInDivider", "connect.signInMethod", "connect.fingerprint",
          "connect.siteName"}},
        {"SFTP with the agent",
         [](ConnectSheetModel& s) { s.setSignInMethod(SiteSignInMethod::agent); },
         {"connect.signInDivider", "connect.signInMethod", "connect.fingerprint"}},
        {"FTP with TLS, saving",
         [](ConnectSheetModel& s) {
             s.setMode(TransferProtocol::explicitFTPS);
             s.setSaveSite(true);
         },
         {"connect.authentication", "connect.password", "connect.siteName", "connect.remember",
          "connect.filenameEncoding", "connect.dataConnection"}},
        {"implicit FTPS, anonymous, saving, active",
         [](ConnectSheetModel& s) {
             s.setMode(TransferProtocol::implicitFTPS);
             s.setAnonymous(true);
             s.setSaveSite(true);
             s.setActiveFTP(true);
         },
         {"connect.authentication", "connect.anonymousUsername", "connect.password",
          "connect.siteName", "connect.filenameEncoding", "connect.dataConnection",
          "connect.activeNote"}},
        {"plain FTP",
         [](ConnectSheetModel& s) { s.setMode(TransferProtocol::ftp); },
         {"connect.authentication", "connect.password", "connect.plainConsent",
          "connect.plainWarning", "connect.filenameEncoding", "connect.dataConnection"}},
    };
    for (const auto& c : cases) {
        open();
        sheet->setAdvanced(true);
        c.setUp(*sheet);
        std::set<std::string> expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        if (sheet->anonymous())
            expected.erase("connect.username");
        EXPECT_EQ(shown(), expected) << c.form;
    }
}

TEST_F(ConnectFormRows, TextsFollowTheSheet) {
    ConnectSheetModel& form = open(without({TransferProtocol::Case::implicitFTPS}));
    form.setSignInMethod(SiteSignInMethod::privateKey);
    auto row = rows();
    EXPECT_EQ(row["connect.password"].label, "Key passphrase:");
    EXPECT_EQ(row["connect.password"].placeholder, "Optional passphrase");
    EXPECT_EQ(row["connect.password"].accessibleName, "Key passphrase");
    EXPECT_EQ(row["connect.keyFile"].text, "Choose Private Key…");
    EXPECT_EQ(row["connect.keyFile"].accessibleDescription, "No file selected");
    EXPECT_EQ(
        row["connect.protocol"].options,
        (std::vector<std::string>{"SFTP", "FTP with TLS", "Implicit FTPS (Unavailable)", "FTP"}));
    EXPECT_EQ(row["connect.host"].accessibleName, "Server");
    EXPECT_EQ(row["connect.port"].placeholder, "22");

    form.setKeyFile(std::make_shared<SSHKeyFile>("/home/alice/.ssh/id_ed25519"));
    form.setMode(TransferProtocol::implicitFTPS);
    form.setHost("files.example.com");
    row = rows();
    EXPECT_EQ(row["connect.password"].label, "Password:");
    EXPECT_EQ(row["connect.password"].placeholder, "Password");
    EXPECT_EQ(row["connect.port"].placeholder, "990");
    EXPECT_EQ(row["connect.siteName"].placeholder, "files.example.com");
    EXPECT_TRUE(row["connect.unavailable"].shown);
    EXPECT_EQ(row["connect.protocol"].selected, 2);

    form.setMode(TransferProtocol::sftp);
    form.setSignInMethod(SiteSignInMethod::privateKey);
    form.setKeyFile(std::make_shared<SSHKeyFile>("/home/alice/.ssh/id_ed25519"));
    row = rows();
    EXPECT_EQ(row["connect.keyFile"].text, "id_ed25519");
    EXPECT_EQ(row["connect.keyFile"].accessibleDescription, "id_ed25519");
    EXPECT_EQ(row["connect.signInMethod"].selected, 1);
    EXPECT_FALSE(row["connect.unavailable"].shown);
}

TEST_F(ConnectFormRows, ASavedSiteLocksItsIdentityAndPreparingLocksTheForm) {
    SavedSite saved = site(TransferProtocol::explicitFTPS);
    root->store()->save(saved);
    root->setSelectedSite(saved);
    open();
    auto row = rows();
    const std::set<std::string> locked = {"connect.protocol", "connect.host", "connect.port",
                                          "connect.authentication", "connect.username"};
    for (const auto& [name, each] : row) {
        EXPECT_EQ(each.locked, locked.contains(name)) << name;
        // Everything of the grid and the advanced options waits while preparing.
        EXPECT_EQ(each.enabled, each.section == ConnectFormRow::Section::notices) << name;
    }
    EXPECT_FALSE(row["connect.pasteURL"].shown);
    EXPECT_FALSE(row["connect.saveSite"].shown);
    EXPECT_FALSE(row["connect.siteName"].shown);
    EXPECT_TRUE(row["connect.passwordProgress"].shown);
    EXPECT_FALSE(row["connect.password"].shown);
    EXPECT_EQ(row["connect.passwordProgress"].accessibleName, "Checking the keyring");
    // Saving depends on saveSite alone, which a saved site starts with.
    EXPECT_TRUE(row["connect.remember"].shown);

    sheet->appeared();
    ASSERT_TRUE(driver.runUntil([&] { return !sheet->preparingSavedSite(); }));
    EXPECT_FALSE(sheet->failureNotice()) << sheet->alertMessage();
    row = rows();
    for (const auto& [name, each] : row)
        EXPECT_EQ(each.enabled, !locked.contains(name)) << name;
    EXPECT_TRUE(row["connect.password"].shown);

    QObject picker;
    sheet->setKeyPicker(&picker);
    for (const auto& [name, each] : rows())
        EXPECT_EQ(each.enabled, each.section == ConnectFormRow::Section::notices) << name;
}

TEST_F(ConnectFormRows, AnonymousDisablesThePasswordAndHidesTheKeyringRows) {
    ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS);
    form.setSaveSite(true);
    form.setAnonymous(true);
    auto row = rows();
    EXPECT_TRUE(row["connect.password"].shown);
    EXPECT_FALSE(row["connect.password"].enabled);
    EXPECT_FALSE(row["connect.remember"].shown);
    EXPECT_EQ(row["connect.anonymousUsername"].text, "anonymous");
    EXPECT_EQ(row["connect.authentication"].selected, 1);
}

} // namespace
} // namespace tervalane
