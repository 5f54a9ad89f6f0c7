#pragma once

#include "testing/InetdListener.h"
#include "testing/LoopbackServer.h"
#include "testing/SshKeys.h"
#include "testing/TestCertificates.h"

namespace tervalane::testing {

// proftpd with one virtual user (account()):
// - port(): plain FTP, and FTP with TLS after AUTH TLS (TLS 1.2 or 1.3,
//   protected data channels on request, TLS session reuse required for data
//   connections as on real servers); passive and active data; MLSD with the
//   "unique" fact; SITE CHMOD.
// - tlsRequiredPort(): the same, but only with TLS on the control and on
//   every data connection.
// - implicitTlsPort(): implicit FTPS.
// - sftpPort(): SFTP (mod_sftp) with password sign-in and its own host key.
// The certificate comes from testCertificates(). Run by root, the user is
// confined to root() ("/" on the server); otherwise paths are the real ones.
class ProftpdServer : public LoopbackServer {
public:
    ProftpdServer();

    int implicitTlsPort() const { return listener_.ports()[1]; }
    int sftpPort() const { return listener_.ports()[2]; }
    int tlsRequiredPort() const { return listener_.ports()[3]; }
    const SshKey& sftpHostKey() const { return sftpHostKey_; }
    static const TestCertificates& certificates() { return testCertificates(); }

private:
    SshKey sftpHostKey_;
    InetdListener listener_{4};
};

} // namespace tervalane::testing
