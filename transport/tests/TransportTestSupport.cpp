#include "TransportTestSupport.h"

#include "testing/ChildProcess.h"
#include "testing/TestCertificates.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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
    return Connection(TransferProtocol::sftp, server.host, port, server.account().user,
                      std::move(password), false,
                      SSHCredentials(fingerprint, nullptr, false, std::move(responder)), false,
                      FTPFilenameEncoding::automatic);
}

RemotePath remote(const testing::LoopbackServer& server, const std::string& relative) {
    return RemotePath::absolute(server.remotePath(relative));
}

TrustTestCertificates::TrustTestCertificates() {
    environment_.set("SSL_CERT_FILE", testing::testCertificates().caFile);
}

LocalFile::LocalFile(const testing::TemporaryFolder& folder, const std::string& name,
                     const std::string& contents)
    : path_(folder.file(name)) {
    testing::writeTextFile(path_, contents);
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path_);
}

LocalFile::~LocalFile() {
    close(fd_);
}

std::int64_t LocalFile::size() const {
    struct stat status {};
    fstat(fd_, &status);
    return status.st_size;
}

std::string LocalFile::contents() const {
    return testing::readTextFile(path_);
}

std::string patternedBytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace tervalane::transport_testing
