/*
 * Starts a real ProftpdServer in each test and drives it over loopback with curl or a Python
 * script. The round trips cover plain FTP, FTP with TLS, implicit FTPS and SFTP; the other tests
 * look at listings, permission changes, sign-in and refused operations. Results are checked on
 * both sides: the client's exit code and output, and the server's own files reached through
 * rootFile(). No server is shared between tests, so files and options set in one don't reach
 * another.
 */
#include "testing/ProftpdServer.h"

#include "SmokeClient.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane::testing {
namespace {

// One server serves all the cases in turn. From the second case on, uploaded.txt already exists,
// so the default options must let an upload overwrite it.
TEST(ProftpdServer, EveryProtocolAndDataModeListsUploadsAndDownloads) {
    ProftpdServer server;
    const std::string account = server.account().user + ":" + server.account().password;
    const std::string ca = ProftpdServer::certificates().caFile;
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        ServerUrls urls;
        std::vector<std::string> options;
    };
    // --ftp-port makes curl wait for the server's data connection, --ssl-reqd fails the run unless
    // TLS is negotiated, and --hostpubsha256 accepts only the host key with that fingerprint.
    const Case cases[] = {
        {"FTP, passive", {"ftp://127.0.0.1:" + port, true}, {}},
        {"FTP, active", {"ftp://127.0.0.1:" + port, true}, {"--ftp-port", "127.0.0.1"}},
        // By name and by address: the certificate covers both.
        {"FTP with TLS, passive",
         {"ftp://localhost:" + port, true},
         {"--ssl-reqd", "--tlsv1.2", "--cacert", ca}},
        {"FTP with TLS, protected control and data",
         {"ftp://127.0.0.1:" + port, true},
         {"--ssl-reqd", "--ftp-ssl-control", "--cacert", ca}},
        {"implicit FTPS",
         {"ftps://127.0.0.1:" + std::to_string(server.implicitTlsPort()), true},
         {"--cacert", ca}},
        {"SFTP with password",
         {"sftp://127.0.0.1:" + std::to_string(server.sftpPort()), false},
         {"--hostpubsha256", server.sftpHostKey().fingerprint}},
    };
    // A failed ASSERT inside expectCurlRoundTrip returns from that helper only, so the remaining
    // cases still run; the trace tells which case failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = c.options;
        options.insert(options.end(), {"--user", account});
        expectCurlRoundTrip(server, c.urls, options);
    }
}

TEST(ProftpdServer, ActiveDataWithTlsServesAClientThatReusesTheTlsSession) {
    ProftpdServer server;
    TemporaryFolder local;
    writeTextFile(server.rootFile("served.txt"), "from the server\n");
    writeTextFile(local.file("upload.txt"), "from the client\n");
    CommandResult result =
        runCommand({TERVALANE_PYTHON, TERVALANE_TESTS_SCRIPTS "/active_ftps_client.py", "localhost",
                    std::to_string(server.port()), server.account().user, server.account().password,
                    ProftpdServer::certificates().caFile, local.path()});
    // Fatal, because the files read below depend on the script having finished its transfers.
    ASSERT_EQ(result.exitCode, 0) << result.errors << server.log();
    EXPECT_NE(result.output.find("served.txt"), std::string::npos) << result.output;
    EXPECT_EQ(readTextFile(server.rootFile("uploaded.txt")), "from the client\n");
    EXPECT_EQ(readTextFile(local.file("downloaded.txt")), "from the server\n");
    // A successful transfer alone would not show that the session was reused; the server's log
    // does.
    EXPECT_NE(server.log().find("client reused TLS session for data connection"),
              std::string::npos);
}

TEST(ProftpdServer, ServesMachineListingsAndSiteChmodAndRefusesWrongPasswords) {
    ProftpdServer server;
    ServerUrls urls{"ftp://127.0.0.1:" + std::to_string(server.port()), true};
    const std::vector<std::string> signIn{"--user",
                                          server.account().user + ":" + server.account().password};
    writeTextFile(server.rootFile("served.txt"), "from the server\n");

    // --request replaces curl's LIST, so the output is the raw MLSD lines, in which a space
    // separates the facts from the name.
    CommandResult listing = curl(signIn, urls.folder(server), {"--request", "MLSD"});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors;
    EXPECT_NE(listing.output.find("unique="), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("; served.txt\n"), std::string::npos) << listing.output;

    // The quoted command is sent before the transfer, and a refusal makes curl fail; --head keeps
    // the folder from being listed.
    CommandResult chmod =
        curl(signIn, urls.folder(server),
             {"--quote", "SITE CHMOD 600 " + server.remotePath("served.txt"), "--head"});
    ASSERT_EQ(chmod.exitCode, 0) << chmod.errors;
    struct stat status {};
    ASSERT_EQ(stat(server.rootFile("served.txt").c_str(), &status), 0);
    // st_mode also holds the file type, so only the permission bits are compared.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    CommandResult wrong = curl({"--user", server.account().user + ":wrong"}, urls.folder(server));
    EXPECT_EQ(wrong.exitCode, 67) << wrong.errors; // CURLE_LOGIN_DENIED
}

TEST(ProftpdServer, ListsLinksAsLinksAndRefusesWhatItsOptionsRefuse) {
    ProftpdServer server({.refuseChmod = true, .allowOverwrite = false});
    TemporaryFolder local;
    ServerUrls urls{"ftp://127.0.0.1:" + std::to_string(server.port()), true};
    const std::vector<std::string> signIn{"--user",
                                          server.account().user + ":" + server.account().password};
    // Written straight to disk, so the ban on overwriting applies only to the upload below.
    writeTextFile(server.rootFile("served.txt"), "from the server\n");
    std::filesystem::create_directory(server.rootFile("folder"));
    // The relative target is resolved from the link's own folder, so it leads to the folder made
    // above.
    std::filesystem::create_symlink("folder", server.rootFile("link"));
    writeTextFile(local.file("upload.txt"), "replacement\n");

    CommandResult listing = curl(signIn, urls.folder(server), {"--request", "MLSD"});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors;
    EXPECT_NE(listing.output.find("type=OS.unix=slink:"), std::string::npos) << listing.output;

    CommandResult chmod =
        curl(signIn, urls.folder(server),
             {"--quote", "SITE CHMOD 600 " + server.remotePath("served.txt"), "--head"});
    EXPECT_NE(chmod.exitCode, 0);
    CommandResult overwrite =
        curl(signIn, urls.file(server, "served.txt"), {"--upload-file", local.file("upload.txt")});
    EXPECT_NE(overwrite.exitCode, 0);
    EXPECT_EQ(readTextFile(server.rootFile("served.txt")), "from the server\n");
}

} // namespace
} // namespace tervalane::testing
