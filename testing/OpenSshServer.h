#pragma once

#include "testing/LoopbackServer.h"
#include "testing/SshKeys.h"

namespace tervalane::testing {

// OpenSSH's sshd serving SFTP (internal-sftp) to the user running the tests,
// who signs in with testClientKey(), testProtectedClientKey(),
// testRsaClientKey() or an agent holding one of them (SshAgent). The server
// keeps OpenSSH's default algorithms, so RSA keys sign with SHA-2 only.
// Password and keyboard-interactive sign-in are off: they belong to the
// servers that need no system account. Paths are the real ones; the client
// starts in root().
class OpenSshServer : public LoopbackServer {
public:
    // ciphers, when given, is the only cipher (and macs the only MAC) the
    // server accepts, as sshd_config's Ciphers and MACs name them.
    explicit OpenSshServer(SshKeyType hostKeyType = SshKeyType::ed25519,
                           const std::string& ciphers = "", const std::string& macs = "");

    // The instance's one host key, new for every server.
    const SshKey& hostKey() const { return hostKey_; }
    std::string knownHosts() const { return knownHostsLine(host, port(), hostKey_); }

private:
    SshKey hostKey_;
};

} // namespace tervalane::testing
