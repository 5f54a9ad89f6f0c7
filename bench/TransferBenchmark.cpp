// Download and upload times of the typed front against the standard tools
// over the same loopback servers and the same file: OpenSSH's sftp and the
// curl command line for SFTP, curl for FTP and FTP with TLS. Also the peak
// memory of this process, which runs every transfer of the front.
//
// Usage: transfer [--mebibytes N] [--rounds R]
//        (defaults 1024 and 3, best of the rounds; run the optimised build)

#include "bench/BenchmarkSupport.h"
#include "testing/ChildProcess.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tervalane;
using namespace tervalane::testing;
using tervalane::bench::seconds;
using tervalane::bench::tool;

namespace {


// Writes the file in chunks of 1 MiB drawn from the kernel's random source, which leaves next to
// nothing for a compressing link to shrink. The last chunk is cut to what is left: 2.5 MiB would
// go out as 1, 1 and 0.5 MiB. A size of zero leaves an empty file.
void writeRandomFile(const std::string& path, std::int64_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    std::vector<char> chunk(1 << 20);
    for (std::int64_t left = bytes; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
        // getrandom may hand back fewer bytes than asked for, so the loop goes on from where the
        // last call stopped until the chunk is full.
        for (std::size_t filled = 0; filled < size;)
            filled += static_cast<std::size_t>(getrandom(chunk.data() + filled, size - filled, 0));
        // A short write counts as a failure here, not as a reason to go on with the rest.
        if (write(fd, chunk.data(), size) != static_cast<ssize_t>(size))
            throw std::runtime_error("cannot write " + path);
        left -= static_cast<std::int64_t>(size);
    }
    close(fd);
}

// One row of the final table: the best time in seconds of each contender for one protocol and one
// direction. sftp stays empty where OpenSSH's client cannot take part.
struct Measured {
    std::string protocol;
    std::string direction;
    double front;
    double curl;
    std::optional<double> sftp;
};

// One protocol: the front, curl and (for SFTP) OpenSSH's client, each
// downloading the server's file and uploading the local one.
struct Peer {
    std::string protocol;
    Connection connection;
    std::string serverFile;   // the served file, as the server names it
    std::string uploadTarget; // where uploads go, as the server names it
    std::string uploadedFile; // the same file, as this machine names it
    std::string url;          // the origin curl reaches, paths appended
    // The login and the checks of the server's identity for curl, which sees nothing of the
    // connection above; put before the file arguments.
    std::vector<std::string> curlOptions;
    // Empty for the FTP protocols. measure tests it both to add the third contender and to read
    // that contender's results, so the two stay in step.
    std::function<std::vector<std::string>(const std::string& batch)> sftpCommand;
};

// Before a timed transfer: removes what it will write and writes the page
// cache back, so none pays for the previous one's gigabyte still being
// flushed, or for truncating it (freeing and discarding its blocks).
void settle(const std::string& folder, const std::string& written) {
    // A file that is not there is no error, which the first round relies on: nothing has been
    // received or uploaded yet.
    std::filesystem::remove(written);
    // syncfs takes any descriptor on the file system it should flush, so the folder opened for
    // reading is enough. The call returns once the writing is done, which keeps that work out of
    // the next timing.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0)
        throw std::runtime_error("cannot sync " + folder);
    close(fd);
}

// The two transfers of one program and its best times so far. They start at infinity so that the
// first measured time replaces them without a special case.
struct Contender {
    std::function<void()> download;
    std::function<void()> upload;
    double bestDownload = std::numeric_limits<double>::infinity();
    double bestUpload = std::numeric_limits<double>::infinity();
};

// Best of rounds. Each round starts with a different contender, so none
// always follows the same one, and every transfer starts from a synced disk.
std::vector<Measured> measure(const Peer& peer, const std::string& source,
                              const std::string& destination, std::int64_t size,
                              const TemporaryFolder& local, int rounds) {
    CurlTransport transport;
    const RemotePath served = RemotePath::absolute(peer.serverFile);
    const RemotePath uploaded = RemotePath::absolute(peer.uploadTarget);
    // curl takes the path of an sftp URL as absolute, but that of an ftp URL as relative to the
    // login folder. A leading %2F, an encoded slash, makes the latter absolute as well: /srv/a.bin
    // becomes origin/%2Fsrv/a.bin, with the path's own first slash dropped by substr(1).
    const bool sftp = peer.connection.transport() == TransferProtocol::sftp;
    const std::string prefix = sftp ? peer.url : peer.url + "/%2F";
    auto urlOf = [&](const std::string& path) {
        return prefix + (sftp ? path : path.substr(1));
    };

    // The order matters: the results are read back by index, 0 for the front, 1 for curl and 2 for
    // sftp. The lambdas hold references to the locals of this method, so the contenders must not
    // outlive it.
    std::vector<Contender> contenders;
    contenders.push_back({[&] {
                              // Opening and closing the file fall within the timed part, as they
                              // do for the tools, which open their files themselves.
                              const int fd = open(destination.c_str(),
                                                  O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                              auto token = CancellationToken::make();
                              transport.download(served, peer.connection, size, fd, 0, *token);
                              close(fd);
                          },
                          [&] {
                              const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
                              auto token = CancellationToken::make();
                              transport.upload(uploaded, peer.connection, fd, size, *token);
                              close(fd);
                          }});
    // -s drops the progress meter and -S keeps the error messages. The command lines below are
    // built on copies of this list, so the arguments of one run do not pile up in the next.
    std::vector<std::string> curl = {"curl", "-sS", "--fail"};
    curl.insert(curl.end(), peer.curlOptions.begin(), peer.curlOptions.end());
    contenders.push_back({[&] {
                              std::vector<std::string> argv = curl;
                              argv.insert(argv.end(), {"-o", destination, urlOf(peer.serverFile)});
                              tool(argv);
                          },
                          [&] {
                              std::vector<std::string> argv = curl;
                              argv.insert(argv.end(), {"-T", source, urlOf(peer.uploadTarget)});
                              tool(argv);
                          }});
    // One batch file serves both directions. It is written anew before each run, since a get and a
    // put take turns.
    const std::string batch = local.file("batch");
    if (peer.sftpCommand)
        contenders.push_back(
            {[&] {
                 writeTextFile(batch, "get " + peer.serverFile + " " + destination + "\n");
                 tool(peer.sftpCommand(batch));
             },
             [&] {
                 writeTextFile(batch, "put " + source + " " + peer.uploadTarget + "\n");
                 tool(peer.sftpCommand(batch));
             }});

    for (int round = 0; round < rounds; ++round)
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            // The start moves on by one each round: with three contenders round 0 runs 0, 1, 2 and
            // round 1 runs 1, 2, 0. With two, round 1 runs 1, 0.
            Contender& contender = contenders[(turn + round) % contenders.size()];
            // settle stays outside seconds, so removing and flushing cost the contender nothing.
            settle(local.path(), destination);
            contender.bestDownload = std::min(contender.bestDownload, seconds(contender.download));
            // The upload's old copy is removed by its name on this machine, not by the one the
            // server uses.
            settle(local.path(), peer.uploadedFile);
            contender.bestUpload = std::min(contender.bestUpload, seconds(contender.upload));
        }

    Measured down{peer.protocol, "download", contenders[0].bestDownload, contenders[1].bestDownload,
                  std::nullopt};
    Measured up{peer.protocol, "upload", contenders[0].bestUpload, contenders[1].bestUpload,
                std::nullopt};
    if (peer.sftpCommand) {
        down.sftp = contenders[2].bestDownload;
        up.sftp = contenders[2].bestUpload;
    }
    return {down, up};
}

struct Arguments {
    std::int64_t mebibytes = 1024;
    int rounds = 3;
};

// Reads flags in pairs of name and value. Text that is no number, or one too large, makes stoll or
// stoi throw, and main prints that like its other errors and returns 1.
Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; i += 2) {
        // The value's presence is tested first, so argv[i + 1] is not read past the end. A flag
        // without a value or an unknown word ends in the last branch, whose 0 rounds lie outside
        // the range accepted below.
        if (i + 1 < argc && std::strcmp(argv[i], "--mebibytes") == 0)
            arguments.mebibytes = std::stoll(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0)
            arguments.rounds = std::stoi(argv[i + 1]);
        else
            arguments.rounds = 0;
    }
    if (arguments.mebibytes < 1 || arguments.rounds < 1)
        throw std::invalid_argument("usage: transfer [--mebibytes N] [--rounds R]");
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parseArguments(argc, argv);
        // A shift by 20 turns mebibytes into bytes: 1024 becomes 1,073,741,824.
        const std::int64_t size = arguments.mebibytes << 20;
        // Set before the servers and the transfers start, as child processes inherit it. The
        // certificate file lets OpenSSL accept the test server's certificate, and without the
        // agent's socket no key of the user's own agent gets offered.
        ScopedEnvironment environment;
        environment.set("SSL_CERT_FILE", testCertificates().caFile);
        environment.unset("SSH_AUTH_SOCK");

        OpenSshServer openSsh;
        ProftpdServer proftpd;
        TemporaryFolder local;
        const std::string source = local.file("source.bin");
        const std::string destination = local.file("received.bin");
        std::printf("Writing %lld MiB of random bytes…\n", static_cast<long long>(size >> 20));
        writeRandomFile(source, size);
        // Both servers hold a copy of the same bytes that are uploaded later, so the protocols and
        // directions compare like with like.
        for (const LoopbackServer* server : {static_cast<const LoopbackServer*>(&openSsh),
                                             static_cast<const LoopbackServer*>(&proftpd)})
            std::filesystem::copy_file(source, server->rootFile("served.bin"));

        const SshKey& key = testClientKey();
        const std::string knownHosts = local.file("known_hosts");
        // For OpenSSH's client, which checks the host key against this file; curl gets the key's
        // fingerprint instead.
        writeTextFile(knownHosts, openSsh.knownHosts() + "\n");
        const std::string sshOrigin = "sftp://127.0.0.1:" + std::to_string(openSsh.port());
        const std::string ftpOrigin = "ftp://127.0.0.1:" + std::to_string(proftpd.port());
        const std::string ftpLogin = proftpd.account().user + ":" + proftpd.account().password;
        // Plain FTP and explicit TLS share the port and account, because explicit TLS begins as
        // plain FTP and then upgrades. That is also why curl gets an ftp URL for both, with
        // --ssl-reqd making the upgrade compulsory.
        const auto ftpConnection = [&](TransferProtocol transport) {
            return Connection(transport, proftpd.host, proftpd.port(), proftpd.account().user,
                              proftpd.account().password, true, std::nullopt, false,
                              FTPFilenameEncoding::automatic);
        };

        // The colon after the SFTP user gives curl an empty password, so it does not prompt and
        // logs in by key. A SHA-256 hash is 32 bytes, in Base64 43 characters and one of padding;
        // substr keeps the 43.
        const std::vector<Peer> peers{
            {"SFTP",
             bench::sftpKeyConnection(openSsh, key),
             openSsh.remotePath("served.bin"),
             openSsh.remotePath("uploaded.bin"),
             openSsh.rootFile("uploaded.bin"),
             sshOrigin,
             {"-u", openSsh.account().user + ":", "--key", key.privatePath, "--hostpubsha256",
              openSsh.hostKey().fingerprint.substr(0, 43)},
             [&](const std::string& batch) {
                 return bench::sftpBatchCommand(openSsh, key, knownHosts, batch);
             }},
            {"FTP",
             ftpConnection(TransferProtocol::ftp),
             proftpd.remotePath("served.bin"),
             proftpd.remotePath("uploaded.bin"),
             proftpd.rootFile("uploaded.bin"),
             ftpOrigin,
             {"-u", ftpLogin},
             nullptr},
            {"FTP with TLS",
             ftpConnection(TransferProtocol::explicitFTPS),
             proftpd.remotePath("served.bin"),
             proftpd.remotePath("uploaded.bin"),
             proftpd.rootFile("uploaded.bin"),
             ftpOrigin,
             {"-u", ftpLogin, "--ssl-reqd", "--tlsv1.2", "--cacert", testCertificates().caFile},
             nullptr},
        };

        std::vector<Measured> rows;
        for (const Peer& peer : peers)
            for (Measured& row : measure(peer, source, destination, size, local, arguments.rounds))
                rows.push_back(row);

        std::printf("\n%-13s %-9s %10s %10s %8s %10s %8s\n", "protocol", "direction", "Tervalane",
                    "curl", "ratio", "sftp", "ratio");
        // A ratio below 1 means the front was faster: 4.00 s against curl's 5.00 s prints 0.80.
        // Rows without an sftp time end after curl's ratio and leave the last two columns blank.
        for (const Measured& row : rows) {
            std::printf("%-13s %-9s %9.2fs %9.2fs %8.2f", row.protocol.c_str(),
                        row.direction.c_str(), row.front, row.curl, row.front / row.curl);
            if (row.sftp)
                std::printf(" %9.2fs %8.2f", *row.sftp, row.front / *row.sftp);
            std::printf("\n");
        }
        // RUSAGE_SELF leaves out child processes, so curl and sftp do not count. ru_maxrss is a
        // high-water mark over the whole run, in KiB on Linux: 65,536 prints as 64.0 MiB.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\nBest of %d rounds. Ratios are Tervalane's time over the tool's (1.00 or "
                    "less: as fast).\n",
                    arguments.rounds);
        std::printf("Peak memory of this process: %.1f MiB (aim: under 64 MiB).\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer: %s\n", error.what());
        return 1;
    }
}
