#pragma once

#include "PublicationStepNames.h"
#include "testing/ProftpdServer.h"
#include "testing/ServerConnection.h"
#include "testing/TrustTestCertificates.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tervalane::testing {

// The servers a publication is tried against: OpenSSH, and proftpd over FTP
// with TLS and over implicit FTPS.
enum class PublicationSite { openSsh, ftpWithTls, implicitFtps };

inline std::string nameOfSite(const ::testing::TestParamInfo<PublicationSite>& info) {
    static const std::array<const char*, 3> names{"OpenSSH", "ProftpdFTPWithTLS",
                                                  "ProftpdImplicitFTPS"};
    return names[static_cast<std::size_t>(info.param)];
}

class PublicationServer {
public:
    explicit PublicationServer(PublicationSite kind) {
        if (kind != PublicationSite::implicitFtps) {
            site_.emplace(kind == PublicationSite::openSsh ? Server::openSsh
                                                           : Server::proftpdFtpWithTls);
            return;
        }
        trust_.emplace();
        const ProftpdServer& ftp = proftpd_.emplace();
        connection_.emplace(TransferProtocol::implicitFTPS, ftp.host, ftp.implicitTlsPort(),
                            ftp.account().user, ftp.account().password, false, std::nullopt, false,
                            FTPFilenameEncoding::automatic);
    }

    const LoopbackServer& server() const { return site_ ? site_->server() : *proftpd_; }
    const Connection& connection() const { return site_ ? site_->connection() : *connection_; }
    RemotePath parent() const { return RemotePath::absolute(server().remotePath("")); }
    std::string file(const std::string& name) const { return server().rootFile(name); }

    // The names in the served folder, hidden ones included, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(server().root()))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    // Names beginning with prefix.
    std::vector<std::string> namesStarting(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& name : names())
            if (name.starts_with(prefix))
                found.push_back(name);
        return found;
    }
    // 0 when the file is missing.
    ino_t inode(const std::string& name) const {
        struct stat status {};
        return ::lstat(file(name).c_str(), &status) == 0 ? status.st_ino : 0;
    }

private:
    std::optional<TrustTestCertificates> trust_;
    std::optional<ServerConnection> site_;
    std::optional<ProftpdServer> proftpd_;
    std::optional<Connection> connection_;
};

} // namespace tervalane::testing
