/*
 * Starts one real server of the requested kind, then builds a connection from the host, port,
 * account and host key fingerprint of that running instance. The constructor fills one of the two
 * server optionals, and server() tells the kinds apart by which one is set.
 */
#include "testing/ServerConnection.h"

#include "testing/SshKeys.h"
#include "transport/SSHCredentials.h"

#include <memory>

namespace tervalane::testing {

std::string nameOf(const ::testing::TestParamInfo<Server>& info) {
    switch (info.param) {
    case Server::openSsh:
        return "OpenSSH";
    case Server::proftpdSftp:
        return "ProftpdSFTP";
    case Server::proftpdFtpWithTls:
        return "ProftpdFTPWithTLS";
    }
    return "";
}

ServerConnection::ServerConnection(Server kind) {
    const auto automatic = FTPFilenameEncoding::automatic;
    // The server has to be emplaced before the connection, which takes its port and fingerprint.
    // Here the client key signs in, so the password stays empty.
    if (kind == Server::openSsh) {
        const auto& ssh = sshd_.emplace();
        auto key = std::make_shared<SSHKeyFile>(testClientKey().privatePath);
        connection_.emplace(TransferProtocol::sftp, ssh.host, ssh.port(), ssh.account().user, "",
                            false, SSHCredentials(ssh.hostKey().fingerprint, key), false,
                            automatic);
        return;
    }
    // One proftpd instance covers both remaining kinds; only SFTP pins a host key, while FTPS
    // passes no SSH credentials.
    const auto& ftp = proftpd_.emplace();
    if (kind == Server::proftpdSftp)
        connection_.emplace(TransferProtocol::sftp, ftp.host, ftp.sftpPort(), ftp.account().user,
                            ftp.account().password, false,
                            SSHCredentials(ftp.sftpHostKey().fingerprint), false, automatic);
    else
        connection_.emplace(TransferProtocol::explicitFTPS, ftp.host, ftp.port(),
                            ftp.account().user, ftp.account().password, false, std::nullopt, false,
                            automatic);
}

const LoopbackServer& ServerConnection::server() const {
    if (sshd_)
        return *sshd_;
    return *proftpd_;
}

} // namespace tervalane::testing
