/*
 * Sets up what staged-upload tests need at both ends of a transfer. The site starts one of three
 * loopback servers, connects to it with matching credentials and creates one folder, which tests
 * can reach through the connection or inspect directly on disk. Both routes are derived from the
 * same server object, so they name the same folder. The local source keeps a file open and
 * compares its present identity with the one recorded at construction.
 */
#include "StagedUploadSite.h"

#include "testing/ChildProcess.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::staged_testing {

// Exactly one server is started, and server_ points into the optional that holds it, so that
// optional must not be emplaced again. The connection is declared last in the class and is
// therefore destroyed first, while its server still exists.
StagedUploadSite::StagedUploadSite(ServerKind kind) {
    if (kind == ServerKind::identifying) {
        environment_.set("SSL_CERT_FILE", testing::ProftpdServer::certificates().caFile);
        server_ = &proftpd_.emplace();
        connection_.emplace(TransferProtocol::explicitFTPS, server_->host, server_->port(),
                            server_->account().user, server_->account().password, false,
                            std::nullopt, false, FTPFilenameEncoding::automatic);
    } else if (kind == ServerKind::hidingDotFiles) {
        testing::ScriptedFtpServer::Options options;
        // Refusing MLSD leaves LIST as the way to get a listing, which is where hidden names go
        // missing.
        options.replies = {{"MLSD", "500 Unknown command."}};
        options.hideDotFiles = true;
        server_ = &scripted_.emplace(options);
        connection_.emplace(TransferProtocol::ftp, server_->host, server_->port(),
                            server_->account().user, server_->account().password, true,
                            std::nullopt, false, FTPFilenameEncoding::automatic);
    } else {
        server_ = &sshd_.emplace();
        // The password is empty because login uses the test client's key, and the expected host
        // fingerprint is read from the server just started.
        connection_.emplace(
            TransferProtocol::sftp, server_->host, server_->port(), server_->account().user, "",
            false,
            SSHCredentials(sshd_->hostKey().fingerprint, std::make_shared<const SSHKeyFile>(
                                                             testing::testClientKey().privatePath)),
            false, FTPFilenameEncoding::automatic);
    }
    std::filesystem::create_directory(server_->rootFile("site"));
}

RemotePath StagedUploadSite::folder() const {
    return RemotePath::absolute(server_->remotePath("site"));
}

std::string StagedUploadSite::diskPath(const std::string& name) const {
    return server_->rootFile("site/" + name);
}

// Reads the disk rather than the connection, so dot files appear even when the server hides them.
// Directory iteration has no defined order, hence the sort.
std::vector<std::string> StagedUploadSite::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server_->rootFile("site")))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ADD_FAILURE records the failure without leaving the function, so the caller goes on with an
// empty name.
std::string StagedUploadSite::stageName() const {
    for (const std::string& name : names())
        if (name.starts_with(StagedUpload::stagePrefix))
            return name;
    ADD_FAILURE() << "no stage in the folder";
    return {};
}

LocalSource::LocalSource(const testing::TemporaryFolder& folder, const std::string& contents)
    : path_(folder.file("source")), contents_(contents) {
    testing::writeTextFile(path_, contents);
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path_);
    // Recorded only after the contents are written, or the constructor's own write would count as
    // a change.
    identity_ = current();
}

LocalSource::~LocalSource() {
    close(fd_);
}

// Asks the open descriptor, not the path, so the inode is that of the file first opened. Change
// time also moves on a rewrite that keeps the size.
LocalSource::Identity LocalSource::current() const {
    struct stat status {};
    if (fstat(fd_, &status) != 0)
        throw TervalaneError(TervalaneError::Case::changedSource);
    return {status.st_ino, status.st_size, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

void LocalSource::check() const {
    if (current() != identity_)
        throw TervalaneError(TervalaneError::Case::changedSource);
}

// Needs a second descriptor because fd_ is read-only. Inverting the original byte guarantees a
// different value, for example 0x61 becomes 0x9E. The offset must be below size(); contents_ keeps
// the original bytes, so repeating the call at one offset writes the same value again.
void LocalSource::overwriteByte(std::int64_t offset) const {
    const int writable = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    const char changed = static_cast<char>(~contents_[static_cast<std::size_t>(offset)]);
    const bool written = writable >= 0 && pwrite(writable, &changed, 1, offset) == 1;
    if (writable >= 0)
        close(writable);
    if (!written)
        throw std::runtime_error("cannot change " + path_);
}

} // namespace tervalane::staged_testing
