// Files per second for many small files on one token: downloads one after
// another, and uploads through StagedUpload::deliver (each a handful of
// operations), over SFTP and FTP with TLS. Beside them the standard tools
// with one session for all files: OpenSSH's sftp with a batch of get or put
// lines, and one curl command line with every URL.
//
// Usage: small-files [--files N] [--rounds R] [--protocol SFTP|FTPS]
//        (defaults 1000 and 3, best of the rounds, both protocols; run the
//        optimised build)

#include "bench/BenchmarkSupport.h"
#include "testing/ChildProcess.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"
#include "transfer/core/StagedUpload.h"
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
#include <unistd.h>
#include <vector>

using namespace tervalane;
using namespace tervalane::testing;
using tervalane::bench::fileName;
using tervalane::bench::randomBytes;
using tervalane::bench::seconds;
using tervalane::bench::tool;

namespace {

// The files are generated with this size, and it is also the size passed to download() and
// deliver(), so the two must stay equal.
constexpr std::int64_t fileSize = 4096;

// An empty folder, made afresh before each timed run.
void renew(const std::string& folder) {
    // remove_all accepts a path that does not exist, which matters in the first round: the
    // constructor creates neither the received nor the uploaded folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

// The caller owns the descriptor and closes it. The mode 0600 takes effect only with O_CREAT, and
// O_CLOEXEC keeps the descriptor out of the tools started later.
int openedFile(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    return fd;
}

// One protocol's server side and the tools that reach it.
struct Peer {
    std::string protocol;
    Connection connection;
    // A reference, so the server has to outlive the peer; main() declares the servers first.
    const LoopbackServer& server;
    std::string url; // the origin curl reaches, paths appended
    std::vector<std::string> curlOptions;
    // curl, too, reuses its control connection, and under TLS 1.3 its
    // second data connection after an upload is refused by servers that
    // require TLS session reuse; TLS 1.2 lets it resume every time.
    std::vector<std::string> curlUploadOptions;
    // Empty for FTP with TLS. Besides building the command it serves as the switch for SFTP: it
    // decides whether sftp takes part, which URL form remoteUrl() uses and whether the sftp column
    // is filled.
    std::function<std::vector<std::string>(const std::string& batch)> sftpCommand;
};

// The three figures are files per second, not times. sftp has no value where the peer has no
// sftpCommand, and the table then shows a dash.
struct Row {
    std::string protocol;
    std::string direction;
    double front;
    std::optional<double> sftp;
    double curl;
};

// Measures one peer. The local folders and the batch file have the same names for each peer, so
// two measurements must not run at the same time.
class Measurement {
public:
    // Downloads are read from served_ and uploads from sources_, each filled with its own random
    // bytes, so that a file from the wrong set fails the comparison in check().
    Measurement(const Peer& peer, const TemporaryFolder& local, int files)
        : peer_(peer), local_(local), files_(files), served_(peer.server.rootFile("served")),
          received_(local.file("received")), sources_(local.file("sources")),
          uploaded_(peer.server.rootFile("uploaded")) {
        std::filesystem::create_directories(served_);
        std::filesystem::create_directories(sources_);
        for (int i = 0; i < files; ++i) {
            writeTextFile(served_ + "/" + fileName(i), randomBytes(fileSize));
            writeTextFile(sources_ + "/" + fileName(i), randomBytes(fileSize));
        }
    }

    // Times each contender in both directions in every round, keeps its shortest time per
    // direction and turns these into one download row and one upload row.
    std::vector<Row> best(int rounds) const {
        struct Contender {
            std::function<void()> download, upload;
            double bestDownload = std::numeric_limits<double>::infinity();
            double bestUpload = std::numeric_limits<double>::infinity();
        };
        // The order is fixed: 0 is this program, 1 is curl and 2, if present, is sftp. The rows
        // below pick their figures by these positions.
        std::vector<Contender> contenders{{[&] { frontDownload(); },
                                           [&] {
                                               frontUpload();
                                           }},
                                          {[&] { curlDownload(); },
                                           [&] {
                                               curlUpload();
                                           }}};
        if (peer_.sftpCommand)
            contenders.push_back({[&] { sftpDownload(); },
                                  [&] {
                                      sftpUpload();
                                  }});
        for (int round = 0; round < rounds; ++round)
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                // The starting contender moves on each round, so none has the first place every
                // time. With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
                Contender& contender = contenders[(turn + round) % contenders.size()];
                // Emptied before the clock starts. Files left by the previous contender would make
                // O_EXCL fail in frontDownload(), and could let check() pass for a transfer that
                // wrote nothing.
                renew(received_);
                contender.bestDownload =
                    std::min(contender.bestDownload, seconds(contender.download));
                check(served_, received_);
                renew(uploaded_);
                contender.bestUpload = std::min(contender.bestUpload, seconds(contender.upload));
                check(sources_, uploaded_);
            }
        // The shortest time gives the highest rate: 1000 files in 2.5 s are 400 files per second.
        auto rate = [&](double elapsed) {
            return files_ / elapsed;
        };
        Row down{peer_.protocol, "download", rate(contenders[0].bestDownload), std::nullopt,
                 rate(contenders[1].bestDownload)};
        Row up{peer_.protocol, "upload", rate(contenders[0].bestUpload), std::nullopt,
               rate(contenders[1].bestUpload)};
        // Position 2 exists only under this condition, the same one that added the sftp contender
        // above.
        if (peer_.sftpCommand) {
            down.sftp = rate(contenders[2].bestDownload);
            up.sftp = rate(contenders[2].bestUpload);
        }
        return {down, up};
    }

private:
    // The folder as the server names it to clients, whereas rootFile() gives its place on disk,
    // which the constructor and check() use.
    RemotePath remoteFolder(const std::string& folder) const {
        return RemotePath::absolute(peer_.server.remotePath(folder));
    }

    void frontDownload() const {
        // One transport and one token serve all files. They are created inside the timed call, so
        // what they set up counts towards the result, spread over the files.
        CurlTransport transport;
        auto token = CancellationToken::make();
        const RemotePath folder = remoteFolder("served");
        for (int i = 0; i < files_; ++i) {
            // O_EXCL demands that the file is new, which holds because best() renews the folder
            // before each run.
            const int fd = openedFile(received_ + "/" + fileName(i), O_RDWR | O_CREAT | O_EXCL);
            transport.download(folder.appending(fileName(i)), peer_.connection, fileSize, fd, 0,
                               *token);
            close(fd);
        }
    }

    void frontUpload() const {
        // All deliveries share this token. No transport is passed in here, unlike in
        // frontDownload(), and both callbacks do nothing.
        auto token = CancellationToken::make();
        const RemotePath folder = remoteFolder("uploaded");
        for (int i = 0; i < files_; ++i) {
            const int fd = openedFile(sources_ + "/" + fileName(i), O_RDONLY);
            StagedUpload::deliver(
                folder, fileName(i), std::nullopt, false, peer_.connection, fd, fileSize, *token,
                [] {}, [](const StagedUpload&, bool) {});
            close(fd);
        }
    }

    // An ftp URL path is relative to the login folder, so an absolute one needs its first slash
    // written as %2F: /srv/a becomes /%2Fsrv/a after the origin. An sftp URL takes the path as it
    // is. Nothing is escaped, so the path must start with a slash and hold only characters that a
    // URL allows.
    std::string remoteUrl(const std::string& folder, int i) const {
        const std::string path = peer_.server.remotePath(folder + "/" + fileName(i));
        return peer_.sftpCommand ? peer_.url + path : peer_.url + "/%2F" + path.substr(1);
    }

    // Returns a new list on each call, so the callers can append their transfers without affecting
    // one another.
    std::vector<std::string> curl() const {
        std::vector<std::string> argv = {"curl", "-sS", "--fail"};
        argv.insert(argv.end(), peer_.curlOptions.begin(), peer_.curlOptions.end());
        return argv;
    }

    // curl matches each -o with a URL in order, so the pairs must stay together. All files go on
    // one command line, three arguments each, so curl starts only once; the system's limit on
    // argument length therefore bounds --files.
    void curlDownload() const {
        std::vector<std::string> argv = curl();
        for (int i = 0; i < files_; ++i)
            argv.insert(argv.end(), {"-o", received_ + "/" + fileName(i), remoteUrl("served", i)});
        tool(argv);
    }

    void curlUpload() const {
        std::vector<std::string> argv = curl();
        // These apply to uploads alone; curlDownload() leaves them out.
        argv.insert(argv.end(), peer_.curlUploadOptions.begin(), peer_.curlUploadOptions.end());
        for (int i = 0; i < files_; ++i)
            argv.insert(argv.end(), {"-T", sources_ + "/" + fileName(i), remoteUrl("uploaded", i)});
        tool(argv);
    }

    // Writes one command per file and hands the whole batch to a single sftp run. Writing the
    // batch falls within the timed call. The paths are not quoted, so they must not contain
    // spaces. Needs a peer with an sftpCommand, as calling an empty std::function throws.
    void sftpBatch(const std::function<std::string(int)>& line) const {
        std::string batch;
        for (int i = 0; i < files_; ++i)
            batch += line(i) + "\n";
        const std::string path = local_.file("batch");
        writeTextFile(path, batch);
        tool(peer_.sftpCommand(path));
    }

    void sftpDownload() const {
        // get names the remote file first and then the local one; put below takes them the other
        // way round.
        sftpBatch([&](int i) {
            return "get " + peer_.server.remotePath("served/" + fileName(i)) + " " + received_ +
                   "/" + fileName(i);
        });
    }

    void sftpUpload() const {
        sftpBatch([&](int i) {
            return "put " + sources_ + "/" + fileName(i) + " " +
                   peer_.server.remotePath("uploaded/" + fileName(i));
        });
    }

    // Every file arrived whole: a fast wrong transfer counts for nothing.
    void check(const std::string& from, const std::string& to) const {
        // Reads both copies from disk, on the server's side too, without going through a transfer.
        // best() calls it after the clock has stopped.
        for (int i = 0; i < files_; ++i)
            if (readTextFile(from + "/" + fileName(i)) != readTextFile(to + "/" + fileName(i)))
                throw std::runtime_error(peer_.protocol + ": " + to + "/" + fileName(i) +
                                         " differs");
    }

    // Both references must outlive the measurement; main() keeps the peers and the temporary
    // folder for the whole run.
    const Peer& peer_;
    const TemporaryFolder& local_;
    const int files_;
    const std::string served_;   // on the server's disk
    const std::string received_; // downloads land here
    const std::string sources_;  // what uploads send
    const std::string uploaded_; // on the server's disk
};

struct Arguments {
    int files = 1000;
    int rounds = 3;
    std::string protocol; // empty: both
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    // Arguments come in pairs of name and value. A last option without its value falls through to
    // the final branch, which sets rounds to 0 so that the check after the loop throws the usage
    // text.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0)
            arguments.files = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0)
            arguments.rounds = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--protocol") == 0)
            arguments.protocol = argv[i + 1];
        else
            arguments.rounds = 0;
    }
    // At least one file and one round are needed: without a round the best times would stay
    // infinite and the rates would come out as 0.
    if (arguments.files < 1 || arguments.rounds < 1 ||
        !(arguments.protocol.empty() || arguments.protocol == "SFTP" ||
          arguments.protocol == "FTPS"))
        throw std::invalid_argument(
            "usage: small-files [--files N] [--rounds R] [--protocol SFTP|FTPS]");
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parseArguments(argc, argv);
        ScopedEnvironment environment;
        // Set before any server or transfer starts, so that certificates are checked against the
        // test authority. Removing SSH_AUTH_SOCK keeps a running agent from offering its own keys
        // in place of the test key.
        environment.set("SSL_CERT_FILE", testCertificates().caFile);
        environment.unset("SSH_AUTH_SOCK");

        OpenSshServer openSsh;
        ProftpdServer proftpd;
        TemporaryFolder local;
        const SshKey& key = testClientKey();
        const std::string knownHosts = local.file("known_hosts");
        // Lists the host key of the server just started; the sftp command receives this file's
        // path, so it has to exist before the first batch.
        writeTextFile(knownHosts, openSsh.knownHosts() + "\n");

        // The values follow the field order of Peer. For SFTP the empty password after the colon
        // keeps curl from asking for one. A SHA-256 digest is 32 bytes, which is 43 base64
        // characters without the padding, hence substr(0, 43).
        const std::vector<Peer> peers{
            {"SFTP",
             bench::sftpKeyConnection(openSsh, key),
             openSsh,
             "sftp://127.0.0.1:" + std::to_string(openSsh.port()),
             {"-u", openSsh.account().user + ":", "--key", key.privatePath, "--hostpubsha256",
              openSsh.hostKey().fingerprint.substr(0, 43)},
             {},
             [&](const std::string& batch) {
                 // Captures by reference, which holds because the server, the key and the path all
                 // outlive the peers.
                 return bench::sftpBatchCommand(openSsh, key, knownHosts, batch);
             }},
            {"FTP with TLS",
             Connection(TransferProtocol::explicitFTPS, proftpd.host, proftpd.port(),
                        proftpd.account().user, proftpd.account().password, false, std::nullopt,
                        false, FTPFilenameEncoding::automatic),
             proftpd,
             "ftp://127.0.0.1:" + std::to_string(proftpd.port()),
             {"-u", proftpd.account().user + ":" + proftpd.account().password, "--ssl-reqd",
              "--tlsv1.2", "--cacert", testCertificates().caFile},
             {"--tls-max", "1.2"},
             nullptr},
        };

        // Rows are collected and printed only after all peers are done, so a failed transfer or
        // comparison ends the run without a table.
        std::vector<Row> rows;
        for (const Peer& peer : peers) {
            // Both sides are compared with SFTP because the option says FTPS where the peer is
            // labelled "FTP with TLS". With --protocol FTPS, the SFTP peer gives false != true and
            // is skipped, while the other gives false != false and runs.
            if (!arguments.protocol.empty() &&
                (arguments.protocol == "SFTP") != (peer.protocol == "SFTP"))
                continue;
            std::printf("%s: %d files of %lld bytes…\n", peer.protocol.c_str(), arguments.files,
                        static_cast<long long>(fileSize));
            // best() returns the rows by value, so the loop does not depend on the temporary
            // Measurement.
            for (const Row& row : Measurement(peer, local, arguments.files).best(arguments.rounds))
                rows.push_back(row);
        }

        std::printf("\nFiles per second, best of %d rounds of %d files:\n", arguments.rounds,
                    arguments.files);
        std::printf("%-13s %-9s %10s %10s %10s %12s\n", "protocol", "direction", "Tervalane",
                    "sftp -b", "curl", "vs sftp -b");
        for (const Row& row : rows) {
            std::printf("%-13s %-9s %10.0f", row.protocol.c_str(), row.direction.c_str(),
                        row.front);
            // The last column divides this program's rate by that of sftp, so a value above 1
            // means it was faster: 600 against 400 prints 1.50x.
            if (row.sftp)
                std::printf(" %10.0f %10.0f %11.2fx\n", *row.sftp, row.curl, row.front / *row.sftp);
            else
                std::printf(" %10s %10.0f %12s\n", "-", row.curl, "-");
        }
        std::printf("\nEach upload goes through a hidden stage that is verified and renamed; the "
                    "tools write the target directly.\ncurl's FTP-with-TLS uploads run with TLS "
                    "1.2 at most: under TLS 1.3 it fails every second file.\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "small-files: %s\n", error.what());
        return 1;
    }
}
