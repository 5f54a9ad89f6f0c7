#pragma once

#include "testing/LoopbackServer.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/RecordingFileCommands.h"
#include "testing/TrustTestCertificates.h"
#include "transport/Connection.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace tervalane::file_operation_testing {

// Every way to a server the file operations take.
enum class Protocol { openSsh, proftpdSftp, ftp, ftpWithTls, implicitFtps };

constexpr Protocol allProtocols[] = {Protocol::openSsh, Protocol::proftpdSftp, Protocol::ftp,
                                     Protocol::ftpWithTls, Protocol::implicitFtps};
constexpr Protocol proftpdProtocols[] = {Protocol::proftpdSftp, Protocol::ftp, Protocol::ftpWithTls,
                                         Protocol::implicitFtps};

std::string nameOf(const ::testing::TestParamInfo<Protocol>& info);

// A real server on loopback over one protocol, its files on disk, and the
// recorded calls of the operation under test.
class FileOperationSite {
public:
    explicit FileOperationSite(Protocol protocol,
                               const testing::ProftpdServer::Options& options = {});

    const testing::LoopbackServer& server() const;
    const Connection& connection() const { return *connection_; }
    // The server folder of a path below root() ("" for root() itself).
    RemotePath folder(const std::string& relative = "") const;
    std::string disk(const std::string& relative) const { return server().rootFile(relative); }
    // The entry a listing of the folder shows under that display name.
    RemoteEntry entry(const std::string& folder, const std::string& name) const;

    testing::RecordingFileCommands commands;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();

private:
    testing::TrustTestCertificates trust_;
    std::optional<testing::OpenSshServer> sshd_;
    std::optional<testing::ProftpdServer> proftpd_;
    std::optional<Connection> connection_;
};

// Files below a folder on disk by relative path: "dir", "link -> target" or
// the mode and contents of a file, to show that nothing else changed.
std::map<std::string, std::string> snapshot(const std::string& folder);
int modeOnDisk(const std::string& path);
void makeFolder(const std::string& path, int mode = 0755);
void makeFile(const std::string& path, int mode = 0644, const std::string& text = "x");

// The exception of type E the action throws; fails the test for anything else.
template <typename E, typename Action> std::optional<E> thrown(Action&& action) {
    try {
        action();
        ADD_FAILURE() << "nothing thrown";
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
    }
    return std::nullopt;
}

} // namespace tervalane::file_operation_testing
