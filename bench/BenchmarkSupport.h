#pragma once

#include "testing/OpenSshServer.h"
#include "testing/SshKeys.h"
#include "transport/Connection.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tervalane::bench {

// size bytes from the system's random source.
std::string randomBytes(std::size_t size);

// The name of the i-th of a benchmark's many small files ("file-0007.bin").
std::string fileName(int i);

// Wall-clock seconds that work takes.
double seconds(const std::function<void()>& work);

// Timings as the tables print them: the median, the 99th percentile and
// the worst.
struct Spread {
    double median, p99, worst;
};
Spread spread(std::vector<double> milliseconds);

// Runs a peer tool to its end (15 minutes at most); a failure stops the
// benchmark with the tool's own words.
void tool(const std::vector<std::string>& argv);

// An SFTP connection to the test sshd that signs in with key.
Connection sftpKeyConnection(const testing::OpenSshServer& server, const testing::SshKey& key);

// OpenSSH's sftp running batch against the test sshd with key, trusting only
// the host key in knownHosts.
std::vector<std::string> sftpBatchCommand(const testing::OpenSshServer& server,
                                          const testing::SshKey& key, const std::string& knownHosts,
                                          const std::string& batch);

} // namespace tervalane::bench
