#pragma once

#include "testing/LocalFile.h"
#include "testing/LoopbackServer.h"
#include "testing/PatternedBytes.h"
#include "testing/TrustTestCertificates.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"

#include <string>

namespace tervalane::transport_testing {

// FTP with TLS and implicit FTPS reach proftpd on its own ports.
Connection ftpConnection(const testing::LoopbackServer& server, TransferProtocol transport,
                         int port, FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic);
Connection sftpConnection(const testing::LoopbackServer& server, int port,
                          const std::string& fingerprint, SSHResponder responder = {});
// A server file as the client names it.
RemotePath remote(const testing::LoopbackServer& server, const std::string& relative);

using testing::LocalFile;
using testing::patternedBytes;
using testing::TrustTestCertificates;

} // namespace tervalane::transport_testing
