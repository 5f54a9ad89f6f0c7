#include "transport/ConnectionErrorDetails.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;

const std::string defaultMessage = "Tervalane could not complete the connection to files.lan. "
                                   "Check the server settings and network connection, then try "
                                   "again.";

TEST(ConnectionErrorDetails, WordsEachCase) {
    struct Row {
        TervalaneError error;
        std::string_view title;
        std::string_view begins;
        std::optional<std::string> technical;
    };
    const Row rows[] = {
        {TervalaneError(Case::filenameEncoding), "Check the Filename Encoding", "A filename", {}},
        {TervalaneError(Case::invalidHost), "Check the Server Address", "Enter a hostname", {}},
        {TervalaneError(Case::invalidPort), "Check the Port Number", "Enter a whole number", {}},
        {TervalaneError(Case::invalidCredential),
         "Check the Sign-In Details",
         "Enter the account",
         {}},
        {TervalaneError(Case::unsafeName),
         "Server Folder Could Not Be Read",
         "Tervalane could not "
         "safely",
         {}},
        {TervalaneError(Case::malformedListing),
         "Server Folder Could Not Be Read",
         "Tervalane",
         {}},
        {TervalaneError(Case::unsupportedProtocol),
         "Protocol Is Unavailable",
         "This installed copy of Tervalane cannot use FTP with TLS. Install",
         {}},
        {TervalaneError(Case::unknownHostKey), "Check the Server Fingerprint", "Enter a valid", {}},
        {TervalaneError(Case::sshHostKeyMismatch), "Server Identity Could Not Be Verified",
         "The SSH host key presented by files.lan does not match",
         "Transport error 60; server reply 0."},
        {TervalaneError(Case::insecureFTP), "FTP Requires Confirmation", "FTP sends", {}},
        {TervalaneError(Case::listingTooLarge),
         "Server Folder Is Too Large to List",
         "The directory listing from files.lan exceeds Tervalane’s current limit.",
         {}},
        {TervalaneError(Case::unsupportedListing),
         "Server Folder Listing Is Unsupported",
         "files.lan did not provide",
         {}},
        {TervalaneError(Case::cancelled),
         "Connection Cancelled",
         "The connection was cancelled.",
         {}},
        {TervalaneError::localIO(13), "Local Connection File Could Not Be Read",
         "Tervalane could not access a local file", "Local filesystem error 13."},
        {TervalaneError(Case::changedSource), "Unable to Connect", defaultMessage, {}},
        {TervalaneError(Case::destinationExists), "Unable to Connect", defaultMessage, {}},
    };
    for (const Row& row : rows) {
        const auto details = ConnectionErrorDetails::forError(
            row.error, TransferProtocol::explicitFTPS, " files.lan ", 22);
        EXPECT_EQ(details.title, row.title) << row.error.description();
        EXPECT_TRUE(details.message.starts_with(row.begins)) << details.message;
        EXPECT_EQ(details.message.find("\n\n"), std::string::npos) << "no port hint";
        EXPECT_EQ(details.technicalDetails, row.technical) << row.title;
    }
    const auto other = ConnectionErrorDetails::forError(std::runtime_error("x"),
                                                        TransferProtocol::ftp, "files.lan", 21);
    EXPECT_EQ(other, (ConnectionErrorDetails{"Unable to Connect", defaultMessage, std::nullopt}));
    EXPECT_EQ(ConnectionErrorDetails::forError(TervalaneError(Case::listingTooLarge),
                                               TransferProtocol::ftp, "files lan", 21)
                  .message.substr(0, 41),
              "The directory listing from the server exc");
}

TEST(ConnectionErrorDetails, WordsNetworkFailuresByCodeReplyAndProtocol) {
    struct Row {
        std::int64_t code, reply;
        TransferProtocol transport;
        std::string_view title;
        std::string_view begins;
    };
    const auto sftp = TransferProtocol::sftp;
    const auto explicitFTPS = TransferProtocol::explicitFTPS;
    const auto implicitFTPS = TransferProtocol::implicitFTPS;
    const Row rows[] = {
        {6, 530, sftp, "Server Address Not Found", "Tervalane could not find files.lan. "},
        {7, 0, explicitFTPS, "Server Could Not Be Reached",
         "Tervalane could not reach files.lan on port 2121. "},
        {8, 0, implicitFTPS, "Server Response Was Not Recognized",
         "Tervalane could not understand the response from files.lan. The selected protocol may "
         "not match the service running on port 2121."},
        {28, 0, sftp, "Connection Timed Out", "Tervalane stopped waiting for files.lan"},
        {35, 0, implicitFTPS, "Secure Connection Could Not Be Established",
         "Tervalane could not "
         "complete the TLS"},
        {60, 0, sftp, "Server Identity Could Not Be Verified",
         "The SSH host key presented by "
         "files.lan could not be verified."},
        {60, 234, explicitFTPS, "Server Certificate Could Not Be Verified",
         "Tervalane started a TLS connection to files.lan, but could not verify the server’s "
         "certificate. The certificate may be expired"},
        {60, 234, implicitFTPS, "Server Certificate Could Not Be Verified",
         "Tervalane could not verify the TLS certificate presented by files.lan. The certificate"},
        {60, 0, explicitFTPS, "Server Certificate Could Not Be Verified",
         "Tervalane could not verify the TLS certificate presented by files.lan."},
        {77, 0, implicitFTPS, "Certificate Trust Information Is Unavailable",
         "Tervalane could not "
         "read the"},
        {67, 0, sftp, "Server Declined the Sign-In", "files.lan did not accept the sign-in."},
        {0, 530, explicitFTPS, "Server Declined the Sign-In", "files.lan did not accept"},
        {9, 0, explicitFTPS, "Starting Folder Could Not Be Opened", "files.lan refused access"},
        {78, 0, sftp, "Starting Folder Could Not Be Opened", "files.lan refused access"},
        {0, 550, explicitFTPS, "Starting Folder Could Not Be Opened", "files.lan refused access"},
        {56, 0, sftp, "Unable to Connect",
         "Tervalane could not complete the connection to "
         "files.lan."},
    };
    for (const Row& row : rows) {
        const auto details = ConnectionErrorDetails::forError(
            TervalaneError::network(row.code, row.reply), row.transport, "files.lan", 2121);
        EXPECT_EQ(details.title, row.title) << row.code << "/" << row.reply;
        EXPECT_TRUE(details.message.starts_with(row.begins)) << details.message;
        EXPECT_EQ(details.technicalDetails, "Transport error " + std::to_string(row.code) +
                                                "; server reply " + std::to_string(row.reply) +
                                                ".");
    }
    const auto declined = ConnectionErrorDetails::forError(TervalaneError::network(67, 0),
                                                           TransferProtocol::ftp, "h", 21);
    EXPECT_TRUE(declined.message.ends_with("permitted to use FTP.")) << declined.message;
    const auto notFound = ConnectionErrorDetails::forError(TervalaneError::network(6, 0),
                                                           TransferProtocol::ftp, "h", 21);
    EXPECT_NE(notFound.message.find("confirm that this computer is online"), std::string::npos);
}

TEST(ConnectionErrorDetails, HintsAtPortsOfTheOtherProtocolFamily) {
    const std::string ftpHint = "\n\nThis port normally uses FTP or FTPS. Confirm that this "
                                "server provides SFTP on the selected port.";
    const std::string sshHint = "\n\nPort 22 normally uses SFTP. If you intended to connect to an "
                                "SSH server, choose SFTP. Otherwise, confirm the FTP protocol and "
                                "custom port with the server administrator.";
    struct Row {
        TransferProtocol transport;
        std::int64_t port;
        std::string hint;
    };
    const Row rows[] = {
        {TransferProtocol::sftp, 21, ftpHint},
        {TransferProtocol::sftp, 990, ftpHint},
        {TransferProtocol::sftp, 22, ""},
        {TransferProtocol::ftp, 22, sshHint},
        {TransferProtocol::explicitFTPS, 22, sshHint},
        {TransferProtocol::implicitFTPS, 22, sshHint},
        {TransferProtocol::ftp, 21, ""},
    };
    for (const Row& row : rows) {
        const auto details = ConnectionErrorDetails::forError(TervalaneError::network(7, 0),
                                                              row.transport, "h", row.port);
        EXPECT_EQ(details.message,
                  "Tervalane could not reach h on port " + std::to_string(row.port) +
                      ". Confirm the server address and port, check that the server is running, "
                      "and check any required VPN or firewall settings." +
                      row.hint);
    }
    // The default wording of a network failure gets the hint too.
    EXPECT_TRUE(ConnectionErrorDetails::forError(TervalaneError::network(56, 0),
                                                 TransferProtocol::sftp, "h", 21)
                    .message.ends_with(ftpHint));
    const auto cancelled = ConnectionErrorDetails::forError(TervalaneError(Case::cancelled),
                                                            TransferProtocol::sftp, "h", 21);
    EXPECT_EQ(cancelled.message.find("\n\n"), std::string::npos);
    EXPECT_FALSE(cancelled.technicalDetails);
}

} // namespace
} // namespace tervalane
