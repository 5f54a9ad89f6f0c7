#pragma once

#include "testing/LoopbackServer.h"
#include "testing/SshKeys.h"

namespace tervalane::testing {

// OpenSSH's sshd serving SFTP (internal-sftp) to the user running the tests,
// who signs in with testClientKey(), testProtectedClientKey() or an agent
// holding one of them (SshAgent). Password and keyboard-interactive sign-in
// are off: they belong to the servers that need no system account. Paths
// are the real ones; the client starts in root().
class OpenSshServer : public LoopbackServer {
public:
    OpenSshServer();

    // The instance's one host key, new for every server.
    const SshKey& hostKey() const { return hostKey_; }
    std::string knownHosts() const { return knownHostsLine(host, port(), hostKey_); }

    // Starts the server again on its port with a new host key, as a server
    // that was reinstalled (or impersonated) presents itself.
    void restartWithNewHostKey();

private:
    void writeConfig(int port) const;

    SshKey hostKey_;
    int restarts_ = 0;
};

} // namespace tervalane::testing
