/*
 * Shared helpers for the benchmarks: they make test data, time work and summarise the timings, run
 * peer tools, and describe the same test SSH server twice, once as a connection for this program
 * and once as a command line for OpenSSH's sftp. Both descriptions use the same key and check the
 * host key, so the two sides sign in alike.
 */
#include "bench/BenchmarkSupport.h"

#include "testing/ChildProcess.h"
#include "transport/SSHCredentials.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/random.h>

namespace tervalane::bench {

std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // getrandom may deliver fewer bytes than asked for when the request is large, so the loop
    // continues from where the last call stopped.
    for (std::size_t filled = 0; filled < size;)
        filled += static_cast<std::size_t>(getrandom(bytes.data() + filled, size - filled, 0));
    return bytes;
}

std::string fileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%04d.bin", i);
    return name;
}

double seconds(const std::function<void()>& work) {
    // The steady clock is not moved by changes to the system time, which could otherwise distort
    // or even negate a duration.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Spread spread(std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&](double fraction) {
        // The index is rounded down, with no interpolation: for 100 timings the median is index 49
        // (0.5 × 99 = 49.5) and the 99th percentile index 98 (98.01). At least one timing is
        // needed.
        const auto index = static_cast<std::size_t>(fraction * (milliseconds.size() - 1));
        return milliseconds[index];
    };
    return {at(0.5), at(0.99), milliseconds.back()};
}

void tool(const std::vector<std::string>& argv) {
    const testing::CommandResult result = testing::runCommand(argv, std::chrono::minutes(15));
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed: " + result.errors);
}

Connection sftpKeyConnection(const testing::OpenSshServer& server, const testing::SshKey& key) {
    return Connection(
        TransferProtocol::sftp, server.host, server.port(), server.account().user, key.passphrase,
        false,
        SSHCredentials(server.hostKey().fingerprint, std::make_shared<SSHKeyFile>(key.privatePath)),
        false, FTPFilenameEncoding::automatic);
}

std::vector<std::string> sftpBatchCommand(const testing::OpenSshServer& server,
                                          const testing::SshKey& key, const std::string& knownHosts,
                                          const std::string& batch) {
    // Batch mode keeps sftp from asking questions, and IdentitiesOnly keeps it from offering other
    // keys held by an agent.
    return {"sftp",
            "-q",
            "-b",
            batch,
            "-i",
            key.privatePath,
            "-P",
            std::to_string(server.port()),
            "-o",
            "UserKnownHostsFile=" + knownHosts,
            "-o",
            "StrictHostKeyChecking=yes",
            "-o",
            "IdentitiesOnly=yes",
            server.account().user + "@127.0.0.1"};
}

} // namespace tervalane::bench
