#include "ui/connect/tests/ConnectSheetTesting.h"

#include <string>

namespace tervalane {
namespace {

class ConnectAddressImport : public testing::ConnectSheetTest {};

const char* const unreadableNotice =
    "Tervalane couldn’t read this server address. Use an ftp://, ftpes://, ftps:// or sftp:// URL "
    "without a password, query or fragment. Enter the password in the separate Password field.";

TEST_F(ConnectAddressImport, APastedAddressFillsTheForm) {
    const struct {
        const char* url;
        TransferProtocol mode;
        const char* host;
        const char* port;
        const char* username;
        const char* directory;
    } cases[] = {
        {"sftp://alice@files.example.com:2222/srv/data", TransferProtocol::sftp,
         "files.example.com", "2222", "alice", "/srv/data"},
        {"ftps://files.example.com", TransferProtocol::implicitFTPS, "files.example.com", "990", "",
         ""},
        {"ftpes://files.example.com", TransferProtocol::explicitFTPS, "files.example.com", "21", "",
         ""},
        {"SFTP://files.example.com", TransferProtocol::sftp, "files.example.com", "22", "", ""},
        {"ftp://files.example.com/", TransferProtocol::ftp, "files.example.com", "21", "", "/"},
        {"sftp://alice%40example.org@files.example.com", TransferProtocol::sftp,
         "files.example.com", "22", "alice@example.org", ""},
        // Same protocol as the sheet: its port replaces a custom one.
        {"ftpes://bob@other.example.com", TransferProtocol::explicitFTPS, "other.example.com", "21",
         "bob", ""},
    };
    for (const auto& c : cases) {
        ConnectSheetModel& form = open();
        form.setMode(TransferProtocol::explicitFTPS);
        form.setHost("old.example.com");
        form.setPort("2121");
        form.setUsername("someone");
        form.setInitialDirectory("/old");
        form.setAdvanced(true);
        form.setAnonymous(true);
        form.editPassword("secret");

        form.importAddress(c.url, false);
        EXPECT_EQ(form.mode(), c.mode) << c.url;
        EXPECT_EQ(form.host(), c.host) << c.url;
        EXPECT_EQ(form.port(), c.port) << c.url;
        EXPECT_EQ(form.username(), c.username) << c.url;
        EXPECT_EQ(form.initialDirectory(), c.directory) << c.url;
        EXPECT_EQ(form.advanced(), *c.directory != '\0') << c.url;
        EXPECT_FALSE(form.anonymous()) << c.url;
        EXPECT_TRUE(form.password().empty()) << c.url;
        EXPECT_FALSE(form.importedAddress()) << c.url;
        EXPECT_FALSE(form.failureNotice()) << c.url;
    }
}

TEST_F(ConnectAddressImport, AnUnreadableAddressIsReportedWhenPastedAndIgnoredWhenTyped) {
    const char* const texts[] = {"sftp://alice:secret@files.example.com",
                                 "ftp://files.example.com/?x=1",
                                 "ftp://files.example.com/#top",
                                 "files.example.com",
                                 "gopher://files.example.com",
                                 "ftp://files.example.com:70000"};
    for (const char* text : texts) {
        ConnectSheetModel& pasted = open();
        pasted.setHost("kept.example.com");
        pasted.importAddress(text, false);
        EXPECT_EQ(pasted.host(), "kept.example.com") << text;
        ASSERT_TRUE(pasted.failureNotice()) << text;
        EXPECT_EQ(pasted.failureNotice()->title, "Check the Server URL");
        EXPECT_EQ(pasted.failureNotice()->message, unreadableNotice);
        EXPECT_EQ(pasted.failureFocus(), ConnectInput::host);

        ConnectSheetModel& typed = open();
        typed.editHost(text);
        typed.finishHostEditing();
        EXPECT_EQ(typed.host(), text);
        EXPECT_FALSE(typed.failureNotice()) << text;
    }
}

TEST_F(ConnectAddressImport, ASavedSiteOrARunningAttemptImportsNothing) {
    root->setSelectedSite(site(TransferProtocol::explicitFTPS));
    ConnectSheetModel& saved = open();
    saved.importAddress("sftp://other.example.com", false);
    saved.editHost("sftp://other.example.com");
    saved.finishHostEditing();
    EXPECT_EQ(saved.mode(), TransferProtocol::explicitFTPS);
    EXPECT_EQ(saved.host(), "sftp://other.example.com");
    EXPECT_FALSE(saved.failureNotice());

    root->setSelectedSite(std::nullopt);
    ConnectSheetModel& busy = ready(TransferProtocol::explicitFTPS);
    busy.submit();
    busy.importAddress("sftp://other.example.com", false);
    EXPECT_EQ(busy.host(), "files.example.com");
}

// Typed one key at a time, "sftp://a" already reads as a host; importing it
// then would leave "lice@example.com:2222/srv" typed on top of host "a".
TEST_F(ConnectAddressImport, AnAddressTypedKeyByKeyWaitsForTheEndOfEditing) {
    const std::string url = "sftp://alice@example.com:2222/srv";
    ConnectSheetModel& form = open();
    form.setMode(TransferProtocol::explicitFTPS);
    for (std::size_t typed = 1; typed <= url.size(); ++typed)
        form.editHost(url.substr(0, typed));
    EXPECT_EQ(form.host(), url);
    EXPECT_EQ(form.mode(), TransferProtocol::explicitFTPS);

    form.finishHostEditing();
    EXPECT_EQ(form.mode(), TransferProtocol::sftp);
    EXPECT_EQ(form.host(), "example.com");
    EXPECT_EQ(form.port(), "2222");
    EXPECT_EQ(form.username(), "alice");
    EXPECT_EQ(form.initialDirectory(), "/srv");
    EXPECT_TRUE(form.advanced());
}

TEST_F(ConnectAddressImport, AnAddressPastedIntoTheServerFieldIsImportedAtOnce) {
    ConnectSheetModel& form = open();
    form.editHost("files");
    form.editHost("ftpes://carol@files.example.com:2121");
    EXPECT_EQ(form.mode(), TransferProtocol::explicitFTPS);
    EXPECT_EQ(form.host(), "files.example.com");
    EXPECT_EQ(form.port(), "2121");
    EXPECT_EQ(form.username(), "carol");

    // A half-pasted address stays as it is, and so does the key typed after.
    ConnectSheetModel& partial = open();
    partial.editHost("sftp://dave@");
    partial.editHost("sftp://dave@h");
    EXPECT_EQ(partial.host(), "sftp://dave@h");
}

} // namespace
} // namespace tervalane
