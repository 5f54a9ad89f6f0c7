/*
 * These helpers turn a loopback test server and its account into the connections and remote paths
 * that transport tests use. The port is passed separately, so one server description can serve
 * several listeners.
 */
#include "TransportTestSupport.h"

namespace tervalane::transport_testing {

Connection ftpConnection(const testing::LoopbackServer& server, TransferProtocol transport,
                         int port, FTPFilenameEncoding encoding) {
    return Connection(transport, server.host, port, server.account().user,
                      server.account().password, true, std::nullopt, false, encoding);
}

Connection sftpConnection(const testing::LoopbackServer& server, int port,
                          const std::string& fingerprint, SSHResponder responder) {
    // Answered prompts replace the password.
    std::string password = responder ? "" : server.account().password;
    // The responder is moved here, after the password choice has tested it; a moved-from responder
    // could no longer be relied on for that test.
    return Connection(TransferProtocol::sftp, server.host, port, server.account().user,
                      std::move(password), false,
                      SSHCredentials(fingerprint, nullptr, false, std::move(responder)), false,
                      FTPFilenameEncoding::automatic);
}

RemotePath remote(const testing::LoopbackServer& server, const std::string& relative) {
    return RemotePath::absolute(server.remotePath(relative));
}

} // namespace tervalane::transport_testing
