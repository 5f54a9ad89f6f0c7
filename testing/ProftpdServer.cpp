/*
 * Sets up one proftpd configuration that serves four ports: explicit TLS, implicit TLS, SFTP and
 * TLS required. The constructor writes the account files first, then the configuration that names
 * them, has proftpd check it, and only then lets the listener serve connections. Running as root
 * changes both the configuration and the remote home, since confining the user needs root's
 * rights.
 */
#include "testing/ProftpdServer.h"

#include <crypt.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::testing {
namespace {

std::string cryptedPassword(const std::string& password) {
    crypt_data data{};
    // SHA-512 crypt; a fixed salt is fine for a throw-away test account.
    const char* crypted = crypt_r(password.c_str(), "$6$tervalanetest$", &data);
    // crypt_r() reports failure either as null or as a string starting with '*', which can never
    // be a valid hash.
    if (!crypted || crypted[0] == '*')
        throw std::runtime_error("crypt failed");
    return crypted;
}

// proftpd refuses account files and keys that others can read.
void writePrivateFile(const std::string& path, const std::string& text) {
    writeTextFile(path, text);
    chmod(path.c_str(), 0600);
}

} // namespace

ProftpdServer::ProftpdServer()
    : LoopbackServer({"tester", "s3cret-pw"}),
      sftpHostKey_(generateSshKey(folder().file("sftp_host_ed25519"))) {
    const bool root = geteuid() == 0;
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    const std::string users = folder().file("ftpd.passwd");
    const std::string groups = folder().file("ftpd.group");
    // The fields are name, hash, uid, gid, an empty comment, home and shell. Using the uid and gid
    // of the test process means that files made by the server belong to the same user as the
    // test's own. The local flag root hides the method of that name, hence this->root().
    writePrivateFile(users, account().user + ":" + cryptedPassword(account().password) + ":" + uid +
                                ":" + gid + "::" + this->root() + ":/bin/sh\n");
    // The group takes the user's name and the same gid as the account line, so the two files
    // agree.
    writePrivateFile(groups, account().user + ":x:" + gid + ":\n");
    // With "DefaultRoot ~" the session is locked into the account's home, so the client sees
    // root() as "/".
    if (root)
        setRemoteHome("/");

    const TestCertificates& tls = testCertificates();
    // The order is fixed by the accessors in the class: 0 is the main server, 1 implicit TLS, 2
    // SFTP and 3 TLS required. proftpd picks the server block by the port a connection arrived on,
    // so each Port line must match the listener's.
    const std::vector<int>& ports = listener_.ports();
    const std::string state = folder().file("proftpd");
    const std::string config = folder().file("proftpd.conf");
    writeTextFile(
        config,
        // One process per connection, started by the listener: the
        // standalone daemon pauses after every session's end.
        "ServerType inetd\n"
        "ServerName \"Tervalane test server\"\n"
        "DefaultAddress 127.0.0.1\n"
        "SocketBindTight on\n"
        "Port " +
            std::to_string(ports[0]) + "\n" + "ScoreboardFile " + state + ".scoreboard\n" +
            "SystemLog " + logPath() + "\n" +
            "WtmpLog off\n"
            "UseReverseDNS off\n"
            "ModulePath /usr/lib/proftpd\n"
            "LoadModule mod_tls.c\n"
            "LoadModule mod_sftp.c\n"
            "<Global>\n"
            "  AuthOrder mod_auth_file.c\n"
            "  AuthUserFile " +
            users + "\n" + "  AuthGroupFile " + groups + "\n" + "  RequireValidShell off\n" +
            (root ? "  RootLogin on\n  DefaultRoot ~\n" : "") +
            "  AllowOverwrite on\n"
            "  AllowStoreRestart on\n"
            "  AllowRetrieveRestart on\n"
            // mod_delay slows every sign-in down.
            "  DelayEngine off\n"
            "  TLSEngine on\n"
            "  TLSLog " +
            logPath() + "\n" +
            "  TLSProtocol TLSv1.2 TLSv1.3\n"
            "  TLSECCertificateFile " +
            tls.serverCertificate + "\n" + "  TLSECCertificateKeyFile " + tls.serverKey + "\n" +
            "  TLSVerifyClient off\n"
            "  TLSRequired off\n"
            "</Global>\n"
            "<VirtualHost 127.0.0.1>\n"
            "  Port " +
            std::to_string(ports[1]) + "\n" +
            "  TLSOptions UseImplicitSSL\n"
            "</VirtualHost>\n"
            "<VirtualHost 127.0.0.1>\n"
            "  Port " +
            std::to_string(ports[2]) + "\n" +
            "  TLSEngine off\n"
            "  SFTPEngine on\n"
            "  SFTPLog " +
            logPath() + "\n" + "  SFTPHostKey " + sftpHostKey_.privatePath + "\n" +
            "  SFTPAuthMethods password\n"
            "</VirtualHost>\n"
            "<VirtualHost 127.0.0.1>\n"
            "  Port " +
            std::to_string(ports[3]) + "\n" +
            "  TLSRequired on\n"
            "</VirtualHost>\n");
    // Sessions read the configuration when a client connects; a broken one
    // must fail here, at the start.
    CommandResult check = runCommand({"proftpd", "--configtest", "--config", config});
    // The check runs before serve(), so no client can connect to a server whose sessions would all
    // fail.
    if (check.exitCode != 0)
        failToStart("proftpd refuses its configuration:\n" + check.output + check.errors);
    // Sessions open the configuration by path, so the file must stay in place as long as the
    // listener serves.
    listener_.serve({"proftpd", "--config", config}, logPath());
    setPort(ports[0]);
}

} // namespace tervalane::testing
