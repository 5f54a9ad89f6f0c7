#pragma once

#include "testing/LoopbackServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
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

// Trusts the test CA for the life of the object; verification stays on.
class TrustTestCertificates {
public:
    TrustTestCertificates();

private:
    testing::ScopedEnvironment environment_;
};

// A local file opened for reading and writing, closed with the object.
class LocalFile {
public:
    LocalFile(const testing::TemporaryFolder& folder, const std::string& name,
              const std::string& contents = "");
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int fd() const { return fd_; }
    std::int64_t size() const;
    std::string contents() const;

private:
    std::string path_;
    int fd_ = -1;
};

// Bytes that differ from position to position, so a shifted or repeated piece shows.
std::string patternedBytes(std::size_t count, unsigned seed = 1);

} // namespace tervalane::transport_testing
