#pragma once

#include "testing/LoopbackServer.h"
#include "testing/OpenSshServer.h"
#include "testing/PatternedBytes.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/StagedUpload.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane::staged_testing {

// The kinds of server a staged upload meets: proftpd over FTP with TLS,
// whose MLSD listings identify every file ("unique" fact); OpenSSH's SFTP,
// whose listings identify nothing; and a LIST-only FTP server that leaves
// out hidden names unless LIST is given "-a".
enum class ServerKind { identifying, anonymous, hidingDotFiles };

// One folder "site" on a real loopback server, reachable both through a
// connection and directly on disk.
class StagedUploadSite {
public:
    explicit StagedUploadSite(ServerKind kind);

    const Connection& connection() const { return *connection_; }
    RemotePath folder() const;
    std::string diskPath(const std::string& name) const;
    // The names in the folder on disk, sorted.
    std::vector<std::string> names() const;
    // The name of the one stage in the folder; fails the test without one.
    std::string stageName() const;

private:
    testing::ScopedEnvironment environment_;
    std::optional<testing::ProftpdServer> proftpd_;
    std::optional<testing::OpenSshServer> sshd_;
    std::optional<testing::ScriptedFtpServer> scripted_;
    const testing::LoopbackServer* server_ = nullptr;
    std::optional<Connection> connection_;
};

// The local file an upload sends, opened read-only; its check fails with
// changedSource once the file's inode, size or change time is no longer the
// one first seen, as the callers' own source checks do.
class LocalSource {
public:
    LocalSource(const testing::TemporaryFolder& folder, const std::string& contents);
    ~LocalSource();
    LocalSource(const LocalSource&) = delete;
    LocalSource& operator=(const LocalSource&) = delete;

    int fd() const { return fd_; }
    std::int64_t size() const { return static_cast<std::int64_t>(contents_.size()); }
    const std::string& contents() const { return contents_; }
    void check() const;
    // Changes one byte in place, as another program editing the file would.
    void overwriteByte(std::int64_t offset) const;

private:
    std::string path_;
    std::string contents_;
    int fd_ = -1;
    struct Identity {
        std::uint64_t inode;
        std::int64_t size;
        std::int64_t changeSeconds;
        std::int64_t changeNanoseconds;
        bool operator==(const Identity&) const = default;
    } identity_;
    Identity current() const;
};

// What an owner's checkpoint saved, in order.
struct Saved {
    StagedUpload record;
    bool publishing;
};

using testing::patternedBytes;

} // namespace tervalane::staged_testing
