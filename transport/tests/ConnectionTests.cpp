#include "ErrorMatchers.h"
#include "transport/ClipboardReference.h"
#include "transport/Connection.h"
#include "transport/ConnectionAttempt.h"
#include "transport/ServerAddress.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;
using testing::thrownCase;

const std::string fingerprint = "SHA256:" + std::string(42, 'A') + "E";

std::string label(std::size_t bytes) {
    return std::string(bytes, 'a');
}

TEST(ConnectionHost, ValidatesNamesAndAddresses) {
    struct Row {
        std::string host;
        std::optional<std::string> asWritten, canonical; // absent: invalidHost
    };
    const std::string host253 = label(63) + "." + label(63) + "." + label(63) + "." + label(61);
    const Row rows[] = {
        {" Files.LAN\n", "Files.LAN", "files.lan"},
        {"files.lan.", "files.lan.", "files.lan."},
        {"999.1.1.1", "999.1.1.1", "999.1.1.1"},
        {label(63) + ".x", label(63) + ".x", label(63) + ".x"},
        {host253, host253, host253},
        {host253.substr(1) + ".", host253.substr(1) + ".", host253.substr(1) + "."},
        {"::1", "[::1]", "[::1]"},
        {"[::1]", "[::1]", "[::1]"},
        {"[0:0:0:0:0:0:0:1]", "[0:0:0:0:0:0:0:1]", "[::1]"},
        {"FE80::A", "[FE80::A]", "[fe80::a]"},
        {"::ffff:1.2.3.4", "[::ffff:1.2.3.4]", "[::ffff:1.2.3.4]"},
        {"files.lan..", {}, {}},
        {".", {}, {}},
        {".files", {}, {}},
        {"", {}, {}},
        {"  ", {}, {}},
        {label(64) + ".x", {}, {}},
        {host253 + "a", {}, {}},
        {host253 + ".", {}, {}},
        {"-files.lan", {}, {}},
        {"files-.lan", {}, {}},
        {"my_files", {}, {}},
        {"f\xC3\xA9.lan", {}, {}},
        {"[files.lan]", {}, {}},
        {"fe80::1%en0", {}, {}},
        {"1::2::3", {}, {}},
        {"files lan", {}, {}},
        {"ann@files", {}, {}},
        {"files/x", {}, {}},
        {"files:22", {}, {}},
    };
    for (const Row& row : rows) {
        for (const bool canonical : {false, true}) {
            const std::optional<std::string>& expected = canonical ? row.canonical : row.asWritten;
            if (expected)
                EXPECT_EQ(Connection::validatedHost(row.host, canonical), *expected) << row.host;
            else
                EXPECT_EQ(thrownCase([&] { Connection::validatedHost(row.host, canonical); }),
                          Case::invalidHost)
                    << row.host;
        }
    }
}

TEST(Connection, RefusesBadSettingsByTheFirstFailingRule) {
    ASSERT_TRUE(TransferProtocol::sftp.implemented()) << "the network library must offer SFTP";
    const SSHCredentials ssh(fingerprint);
    struct Row {
        TransferProtocol transport;
        std::string host;
        std::int64_t port;
        std::string username, password;
        bool allowPlainFTP;
        bool withSSH;
        std::optional<Case> error;
    };
    const auto ftps = TransferProtocol::explicitFTPS;
    const Row rows[] = {
        {TransferProtocol::sftp, "h", 22, "ann", "", false, true, {}},
        {TransferProtocol::sftp, "h", 22, "ann", "", false, false, Case::unknownHostKey},
        {TransferProtocol::ftp, "bad host", 0, "", "", false, false, Case::insecureFTP},
        {TransferProtocol::ftp, "h", 21, "ann", "", true, false, {}},
        {TransferProtocol::implicitFTPS, "h", 990, "ann", "", false, false, {}},
        {ftps, "bad host", 0, "ann", "", false, false, Case::invalidPort},
        {ftps, "h", 65536, "ann", "", false, false, Case::invalidPort},
        {ftps, "h", 65535, "ann", "", false, false, {}},
        {ftps, "bad host", 21, "", "", false, false, Case::invalidHost},
        {ftps, "h", 21, "", "", false, false, Case::invalidCredential},
        {ftps, "h", 21, "ann\n", "", false, false, Case::invalidCredential},
        {ftps, "h", 21, "ann", "pass\nword", false, false, Case::invalidCredential},
        {ftps, "h", 21, "ann", "a\x7F", false, false, Case::invalidCredential},
        {ftps, "h", 21, "ann", "\xFF", false, false, Case::invalidCredential},
        {ftps, "h", 21, "ann", std::string(4096, 'p'), false, false, {}},
        {ftps, "h", 21, "ann", std::string(4097, 'p'), false, false, Case::invalidCredential},
        {ftps, "h", 21, std::string(4097, 'u'), "", false, false, Case::invalidCredential},
    };
    for (const Row& row : rows) {
        const auto make = [&] {
            return Connection(row.transport, row.host, row.port, row.username, row.password,
                              row.allowPlainFTP, row.withSSH ? std::optional(ssh) : std::nullopt,
                              false, FTPFilenameEncoding::utf8);
        };
        if (row.error)
            EXPECT_EQ(thrownCase(make), row.error) << row.transport.rawValue() << " " << row.host;
        else
            EXPECT_NO_THROW(make()) << row.transport.rawValue() << " " << row.host;
    }

    const Connection sftp(TransferProtocol::sftp, " ::1 ", 22, "ann", "", false, ssh, true,
                          FTPFilenameEncoding::latin1);
    EXPECT_EQ(sftp.host(), "[::1]");
    EXPECT_FALSE(sftp.activeFTP());
    EXPECT_EQ(sftp.filenameEncoding(), FTPFilenameEncoding::automatic);
    const Connection ftp(TransferProtocol::ftp, "h", 21, "ann", "", true, ssh, true,
                         FTPFilenameEncoding::latin1);
    EXPECT_TRUE(ftp.activeFTP());
    EXPECT_EQ(ftp.filenameEncoding(), FTPFilenameEncoding::latin1);
    EXPECT_TRUE(ftp.ssh());
}

TEST(Connection, AssigningAConnectionLeavesNoTailOfTheLongerOldPassword) {
    const std::string old = "the earlier, much longer password";
    Connection kept(TransferProtocol::explicitFTPS, "h", 21, "ann", old, false, std::nullopt, false,
                    FTPFilenameEncoding::utf8);
    const char* buffer = kept.password().data();
    const Connection other(TransferProtocol::explicitFTPS, "h", 21, "ann", "pw", false,
                           std::nullopt, false, FTPFilenameEncoding::utf8);
    kept = other;
    EXPECT_EQ(kept.password(), "pw");
    ASSERT_EQ(kept.password().data(), buffer);
    EXPECT_TRUE(std::all_of(buffer + 2, buffer + old.size(), [](char c) { return c == 0; }));
}

TEST(Connection, BuildsTransferAndClipboardAddresses) {
    const auto connection = [](TransferProtocol transport, std::int64_t port,
                               FTPFilenameEncoding encoding = FTPFilenameEncoding::utf8) {
        return Connection(transport, "h", port, "ann", "secret", true, SSHCredentials(fingerprint),
                          false, encoding);
    };
    const RemotePath file = RemotePath::absolute("/a/b.txt");
    const RemotePath folder = RemotePath::absolute("/a");
    const Connection sftp = connection(TransferProtocol::sftp, 22);
    const Connection ftp = connection(TransferProtocol::ftp, 21);
    EXPECT_EQ(sftp.url(file, false), "sftp://h:22/a/b.txt");
    EXPECT_EQ(sftp.url(RemotePath::root(), true), "sftp://h:22/");
    EXPECT_EQ(sftp.url(folder, true), "sftp://h:22/a/");
    // Only a first component "~" could be read as the sign-in folder.
    EXPECT_EQ(sftp.url(RemotePath::absolute("/~/b.txt"), false), "sftp://h:22//~/b.txt");
    EXPECT_EQ(sftp.url(RemotePath::absolute("/~"), true), "sftp://h:22//~/");
    EXPECT_EQ(sftp.url(RemotePath::absolute("/~a/~"), false), "sftp://h:22/~a/~");
    EXPECT_EQ(ftp.url(RemotePath::absolute("/~/b.txt"), false), "ftp://h:21/%2F~/b.txt");
    EXPECT_EQ(ftp.url(folder, true), "ftp://h:21/%2Fa/");
    EXPECT_EQ(ftp.url(RemotePath::root(), true), "ftp://h:21/%2F/");
    EXPECT_EQ(connection(TransferProtocol::implicitFTPS, 990).origin(), "ftps://h:990");
    EXPECT_EQ(connection(TransferProtocol::ftp, 21, FTPFilenameEncoding::latin1)
                  .url(RemotePath({"caf\xC3\xA9 1"}), false),
              "ftp://h:21/%2Fcaf%E9%201");

    const RemotePath docs = RemotePath::absolute("/docs");
    EXPECT_EQ(connection(TransferProtocol::explicitFTPS, 21).addressForClipboard(docs, true),
              "ftpes://h/docs/");
    EXPECT_EQ(connection(TransferProtocol::explicitFTPS, 2121).addressForClipboard(docs, true),
              "ftpes://h:2121/docs/");
    EXPECT_EQ(sftp.addressForClipboard(RemotePath::root(), true), "sftp://h/");
    EXPECT_EQ(sftp.addressForClipboard(file, false), "sftp://h/a/b.txt");

    // The copied text never carries the account and reads back as the same place.
    const std::string copied = connection(TransferProtocol::ftp, 2121, FTPFilenameEncoding::latin1)
                                   .addressForClipboard(RemotePath({"caf\xC3\xA9", "x y"}), true);
    EXPECT_EQ(copied.find("ann"), std::string::npos);
    EXPECT_EQ(copied.find("secret"), std::string::npos);
    const ServerAddress back = ServerAddress::parse(copied, FTPFilenameEncoding::latin1);
    EXPECT_EQ(back.port, 2121);
    EXPECT_EQ(back.directory, RemotePath({"caf\xC3\xA9", "x y"}));
}

TEST(ServerAddress, ParsesPastedUrls) {
    struct Row {
        std::string text;
        TransferProtocol transport;
        std::string host;
        std::int64_t port;
        std::optional<std::string> username;
        std::optional<std::string> directory; // as displayed
    };
    const Row rows[] = {
        {"sftp://ann@files:2222/home/ann", TransferProtocol::sftp, "files", 2222, "ann",
         "/home/ann"},
        {"ftpes://files", TransferProtocol::explicitFTPS, "files", 21, {}, {}},
        {"ftps://files/", TransferProtocol::implicitFTPS, "files", 990, {}, "/"},
        {"FTP://Files.LAN//a//", TransferProtocol::ftp, "Files.LAN", 21, {}, "/a"},
        {"sftp://[::1]:22/x%20y", TransferProtocol::sftp, "[::1]", 22, {}, "/x y"},
        {"ftp://a%40b%C3%A9@files/", TransferProtocol::ftp, "files", 21, "a@b\xC3\xA9", "/"},
        {"sftp://files/%E9", TransferProtocol::sftp, "files", 22, {}, "/[bytes:E9]"},
        {"ftp://files/%E9", TransferProtocol::ftp, "files", 21, {}, "/\xC3\xA9"}, // Latin-1
    };
    for (const Row& row : rows) {
        const ServerAddress address = ServerAddress::parse(row.text, FTPFilenameEncoding::latin1);
        EXPECT_EQ(address.transport, row.transport) << row.text;
        EXPECT_EQ(address.host, row.host) << row.text;
        EXPECT_EQ(address.port, row.port) << row.text;
        EXPECT_EQ(address.username, row.username) << row.text;
        EXPECT_EQ(address.directory ? std::optional(address.directory->display()) : std::nullopt,
                  row.directory)
            << row.text;
    }
}

TEST(ServerAddress, RefusesBadUrlsWithTheirErrors) {
    const std::pair<std::string, Case> rows[] = {
        {"files.lan", Case::invalidHost},
        {"sftp://ann:secret@files", Case::invalidHost},
        {"sftp://ann:@files", Case::invalidHost},
        {"sftp://files/a?b", Case::invalidHost},
        {"sftp://files/a#b", Case::invalidHost},
        {"sftp://files\\a", Case::invalidHost},
        {"sftp://files/a%2", Case::invalidHost},
        {"sftp://files/a%zz", Case::invalidHost},
        {"sftp://files/a\tb", Case::invalidHost},
        {"sftp://files/" + std::string(8192, 'a'), Case::invalidHost},
        {"sftp:///x", Case::invalidHost},
        {"sftp://fi les/", Case::invalidHost},
        {"sftp://my_files/", Case::invalidHost},
        {"https://files/", Case::unsupportedProtocol},
        {"scp://files/", Case::unsupportedProtocol},
        {"sftp://files:/x", Case::invalidPort},
        {"sftp://files:0/x", Case::invalidPort},
        {"sftp://files:65536", Case::invalidPort},
        {"sftp://files:99999999999999999999999", Case::invalidPort},
        {"sftp://%FF@files/", Case::invalidCredential},
        {"sftp://a%0Ab@files/", Case::invalidCredential},
        {"sftp://files/a/%2E%2E", Case::unsafeName},
        {"sftp://files/a%2Fb", Case::unsafeName},
        {"sftp://files/a%00", Case::unsafeName},
    };
    for (const auto& [text, error] : rows)
        EXPECT_EQ(thrownCase([&] { ServerAddress::parse(text, FTPFilenameEncoding::utf8); }), error)
            << text.substr(0, 40);
}

TEST(TransferProtocol, NamesSchemesAndPorts) {
    std::vector<std::string> described;
    for (const TransferProtocol protocol : TransferProtocol::allCases())
        described.push_back(
            std::string(protocol.rawValue()) + " " + std::string(protocol.scheme()) + " " +
            std::string(protocol.addressScheme()) + " " + std::to_string(protocol.defaultPort()));
    EXPECT_EQ(described,
              (std::vector<std::string>{"SFTP sftp sftp 22", "FTP with TLS ftp ftpes 21",
                                        "Implicit FTPS ftps ftps 990", "FTP ftp ftp 21"}));
    EXPECT_EQ(TransferProtocol::fromRawValue("FTP with TLS"), TransferProtocol::explicitFTPS);
    EXPECT_EQ(TransferProtocol::fromRawValue("sftp"), std::nullopt);
    EXPECT_EQ(nlohmann::json(TransferProtocol::implicitFTPS).dump(), "\"Implicit FTPS\"");
    EXPECT_EQ(nlohmann::json::parse("\"SFTP\"").get<TransferProtocol>(), TransferProtocol::sftp);
    EXPECT_THROW(nlohmann::json::parse("\"ftp\"").get<TransferProtocol>(), json::DecodingError);
    for (const TransferProtocol protocol : TransferProtocol::allCases())
        EXPECT_TRUE(protocol.implemented()) << protocol.rawValue();
}

TEST(ConnectionAttempt, FinishesOnce) {
    int calls = 0;
    ConnectionAttempt attempt([&](std::exception_ptr error) {
        ++calls;
        EXPECT_TRUE(error);
    });
    attempt.finish(std::make_exception_ptr(TervalaneError(Case::cancelled)));
    attempt.finish(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(attempt.completion);
}

TEST(ClipboardReference, AcceptsOnlyItsOwnUnexpiredClaim) {
    const Uuid id = Uuid::random();
    const auto now = ContinuousClock::now();
    const ClipboardReference claim{id, 7, now + std::chrono::seconds(60)};
    EXPECT_TRUE(claim.accepts(id.text(), 7, now));
    EXPECT_FALSE(claim.accepts(id.text(), 8, now));
    EXPECT_FALSE(claim.accepts(id.text(), 7, now + std::chrono::seconds(60)));
    EXPECT_FALSE(claim.accepts(std::nullopt, 7, now));
    std::string lower = id.text();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(claim.accepts(lower, 7, now));
}

} // namespace
} // namespace tervalane
