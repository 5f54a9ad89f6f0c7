/*
 * Starts one real server for the chosen protocol, builds the Connection that matches it and gives
 * tests remote paths, listed entries and a look at the files on disk. The constructor fills either
 * sshd_ or proftpd_, and server() returns the one that is set, so the other helpers need not know
 * which it is. The file helpers work directly on disk, so a test can prepare and compare files
 * without going through the protocol.
 */
#include "FileOperationSite.h"

#include "testing/ChildProcess.h"
#include "testing/SshKeys.h"
#include "transport/CurlTransport.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tervalane::file_operation_testing {

namespace fs = std::filesystem;

// GoogleTest builds test names from these, so they must be unique and free of spaces and hyphens.
std::string nameOf(const ::testing::TestParamInfo<Protocol>& info) {
    switch (info.param) {
    case Protocol::openSsh:
        return "OpenSSH";
    case Protocol::proftpdSftp:
        return "ProftpdSFTP";
    case Protocol::ftp:
        return "FTP";
    case Protocol::ftpWithTls:
        return "FTPWithTLS";
    case Protocol::implicitFtps:
        return "ImplicitFTPS";
    }
    return "";
}

// The options reach ProFTPD alone; with Protocol::openSsh they have no effect.
FileOperationSite::FileOperationSite(Protocol protocol,
                                     const testing::ProftpdServer::Options& options) {
    const auto automatic = FTPFilenameEncoding::automatic;
    if (protocol == Protocol::openSsh) {
        // The server has to be there before the connection, which takes its port, account and host
        // key fingerprint from it. Login is by key here, hence the empty password.
        const auto& ssh = sshd_.emplace();
        auto key = std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath);
        connection_.emplace(TransferProtocol::sftp, ssh.host, ssh.port(), ssh.account().user, "",
                            false, SSHCredentials(ssh.hostKey().fingerprint, key), false,
                            automatic);
        return;
    }
    const auto& ftp = proftpd_.emplace(options);
    const std::string& user = ftp.account().user;
    const std::string& password = ftp.account().password;
    switch (protocol) {
    case Protocol::proftpdSftp:
        connection_.emplace(TransferProtocol::sftp, ftp.host, ftp.sftpPort(), user, password, false,
                            SSHCredentials(ftp.sftpHostKey().fingerprint), false, automatic);
        break;
    case Protocol::ftp:
        connection_.emplace(TransferProtocol::ftp, ftp.host, ftp.port(), user, password, true,
                            std::nullopt, false, automatic);
        break;
    case Protocol::ftpWithTls:
        connection_.emplace(TransferProtocol::explicitFTPS, ftp.host, ftp.port(), user, password,
                            false, std::nullopt, false, automatic);
        break;
    case Protocol::implicitFtps:
        connection_.emplace(TransferProtocol::implicitFTPS, ftp.host, ftp.implicitTlsPort(), user,
                            password, false, std::nullopt, false, automatic);
        break;
    // Already handled by the early return above; the case keeps the switch complete for the enum.
    case Protocol::openSsh:
        break;
    }
}

const testing::LoopbackServer& FileOperationSite::server() const {
    if (sshd_)
        return *sshd_;
    return *proftpd_;
}

RemotePath FileOperationSite::folder(const std::string& relative) const {
    return RemotePath::absolute(server().remotePath(relative));
}

// Lists the folder afresh on each call, with a token of its own so that the site's token is not
// involved. An absent name throws, so callers get an entry without checking for one.
RemoteEntry FileOperationSite::entry(const std::string& folder, const std::string& name) const {
    auto quiet = CancellationToken::make();
    for (RemoteEntry& entry :
         CurlTransport().list(this->folder(folder), connection(), *quiet, false, true))
        if (entry.name() == name)
            return entry;
    throw std::runtime_error("not listed: " + name);
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Lexically: a link stands for itself, not for what it points to.
        const std::string relative = item.path().lexically_relative(folder).string();
        // The link test must come first, because is_directory follows links. Modes are written in
        // decimal: a file "x" with mode 0644 gives "420 x", a folder with 0755 gives "dir 493".
        if (item.is_symlink())
            files[relative] = "link -> " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            files[relative] = "dir " + std::to_string(modeOnDisk(item.path()));
        else
            files[relative] =
                std::to_string(modeOnDisk(item.path())) + " " + testing::readTextFile(item.path());
    }
    return files;
}

// Does not follow links. The mask drops the file type bits, so 0100644 becomes 0644.
int modeOnDisk(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        throw std::runtime_error("no file " + path);
    return status.st_mode & 07777;
}

// The mode is set by chmod because the umask would cut down one given at creation.
void makeFolder(const std::string& path, int mode) {
    fs::create_directory(path);
    chmod(path.c_str(), mode);
}

// The contents go in before the mode, so a file can also be made without write permission.
void makeFile(const std::string& path, int mode, const std::string& text) {
    testing::writeTextFile(path, text);
    chmod(path.c_str(), mode);
}

} // namespace tervalane::file_operation_testing
