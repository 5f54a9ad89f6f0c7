#pragma once

#include "testing/LoopbackServer.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/TrustTestCertificates.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tervalane::testing {

// The real servers a transfer runs against: OpenSSH with a client key, and
// proftpd over SFTP and over FTP with TLS.
enum class Server { openSsh, proftpdSftp, proftpdFtpWithTls };

// Names the cases of a test parameterised by Server.
std::string nameOf(const ::testing::TestParamInfo<Server>& info);

// One server of the given kind on loopback, and a connection that logs into
// it while the test CA is trusted.
class ServerConnection {
public:
    explicit ServerConnection(Server kind);

    const LoopbackServer& server() const;
    const Connection& connection() const { return *connection_; }
    // The folder the server serves, as the client names it.
    RemotePath parent() const { return RemotePath::absolute(server().remotePath("")); }

private:
    TrustTestCertificates trust_;
    std::optional<OpenSshServer> sshd_;
    std::optional<ProftpdServer> proftpd_;
    std::optional<Connection> connection_;
};

} // namespace tervalane::testing
