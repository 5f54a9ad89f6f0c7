#pragma once

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tervalane::testing {

// The user name and password every test server accepts.
struct ServerAccount {
    std::string user;
    std::string password;
};

// What the servers started by this library have in common: a fresh temporary
// folder holding the server's files ("root"), its configuration and its log;
// a process listening on 127.0.0.1; stopped when the object goes away.
class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    static constexpr const char* host = "127.0.0.1";
    int port() const { return port_; }
    const ServerAccount& account() const { return account_; }
    // The folder on disk the server's files live in; tests create, change and
    // inspect server files here directly.
    const std::string& root() const { return root_; }
    std::string rootFile(const std::string& relative) const { return root_ + "/" + relative; }
    // How a client names a file of root() on this server ("" is the folder
    // the client is in after signing in).
    std::string remotePath(const std::string& relative) const;
    const std::string& logPath() const { return logPath_; }
    std::string log() const { return readTextFile(logPath_); }
    // Sign-ins the log shows: OpenSSH's "Accepted <method> for", proftpd's
    // "Login successful" for FTP and SFTP alike ("ROOT FTP login successful"
    // when run by root).
    std::size_t signIns() const;

protected:
    explicit LoopbackServer(ServerAccount account);
    ~LoopbackServer() = default;

    const TemporaryFolder& folder() const { return folder_; }
    void setPort(int port) { port_ = port; }
    // root() itself for servers that show real paths, "/" for those that
    // show root() as their whole file system.
    void setRemoteHome(std::string home) { remoteHome_ = std::move(home); }
    // Starts the program and waits until every given port accepts; throws,
    // with the log's end, when it exits or does not listen in time.
    void launch(const std::vector<std::string>& argv, const std::vector<int>& ports);
    // For programs told their ports: picks free ones, lets configure() write
    // the configuration and return the command line, and launches. Another
    // process may take a port between the pick and the start, so a failed
    // start is tried again with new ports a few times.
    std::vector<int> launchOnFreePorts(
        size_t count,
        const std::function<std::vector<std::string>(const std::vector<int>&)>& configure);
    // For programs that choose their own port: waits for the port file, which
    // they write once they listen, and returns the port read from it.
    int launchAndReadPort(const std::vector<std::string>& argv, const std::string& portFile);
    [[noreturn]] void failToStart(const std::string& what) const;
    // Ends the server process, so it can be launched again.
    void stop() { process_.reset(); }

private:
    TemporaryFolder folder_;
    ServerAccount account_;
    std::string root_;
    std::string logPath_;
    std::string remoteHome_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Ports that were free on 127.0.0.1 a moment ago (bound together, so they
// differ, then released for the server to take).
std::vector<int> freeLoopbackPorts(size_t count);
bool acceptsConnections(int port);

} // namespace tervalane::testing
