// Whether the per-file cost of a download or an upload grows with the folder
// it is in: the same small files fetched with SafeDownload::fetch (each
// checked against the server before and after) and sent with
// StagedUpload::deliver, once in a folder of their own and once in a folder
// that also holds many other files, over SFTP and FTP with TLS.
//
// Usage: crowded-folder [--files N] [--others M] [--rounds R] [--protocol SFTP|FTPS]
//        (defaults 1000, 10000 and 3, best of the rounds; run the optimised
//        build). Each row is printed once measured, each round on stderr.

#include "bench/BenchmarkSupport.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"
#include "transfer/core/SafeDownload.h"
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

namespace {

constexpr std::int64_t fileSize = 4096;

struct Peer {
    std::string protocol;
    Connection connection;
    const LoopbackServer& server;
};

struct Arguments {
    int files = 1000;
    int others = 10000;
    int rounds = 3;
    std::string protocol; // empty: both
};

enum class Direction { download, upload };

const char* nameOf(Direction direction) {
    return direction == Direction::download ? "download" : "upload";
}

// The files to download and the uploads' target in one server folder, with
// `others` unrelated files beside them.
class Placement {
public:
    Placement(const Peer& peer, const TemporaryFolder& local, const std::string& name,
              const Arguments& arguments, int others)
        : peer_(peer), files_(arguments.files), folder_(peer.server.rootFile(name)),
          remote_(RemotePath::absolute(peer.server.remotePath(name))),
          sources_(local.file("sources")), received_(local.file("received-" + name)) {
        std::filesystem::create_directories(folder_);
        for (int i = 0; i < others; ++i) {
            char other[32];
            std::snprintf(other, sizeof other, "other-%05d.dat", i);
            writeTextFile(folder_ + "/" + other, std::to_string(i));
        }
        for (int i = 0; i < files_; ++i)
            writeTextFile(folder_ + "/" + fileName(i), randomBytes(fileSize));
    }

    // Milliseconds per file, best of the rounds; each round is reported on
    // stderr as it ends, so a long run shows its progress.
    double best(Direction direction, int rounds, const std::string& label) const {
        double best = std::numeric_limits<double>::infinity();
        for (int round = 0; round < rounds; ++round) {
            double cost;
            if (direction == Direction::download) {
                std::filesystem::remove_all(received_);
                std::filesystem::create_directories(received_);
                cost = perFile(seconds([&] { download(); }));
                check(folder_, received_, "");
            } else {
                removeUploads();
                cost = perFile(seconds([&] { upload(); }));
                check(sources_, folder_, "up-");
                removeUploads();
            }
            best = std::min(best, cost);
            std::fprintf(stderr, "%s, round %d of %d: %.2f ms per file\n", label.c_str(), round + 1,
                         rounds, cost);
        }
        return best;
    }

private:
    double perFile(double elapsed) const { return 1000.0 * elapsed / files_; }

    // As a folder download does: one listing, then each file on its own.
    void download() const {
        CurlTransport transport;
        auto token = CancellationToken::make();
        const std::vector<RemoteEntry> entries = transport.list(remote_, peer_.connection, *token);
        for (const RemoteEntry& entry : entries)
            if (entry.name().starts_with("file-"))
                SafeDownload::fetch(entry, remote_, received_, peer_.connection, transport, *token);
    }

    void upload() const {
        auto token = CancellationToken::make();
        for (int i = 0; i < files_; ++i) {
            const int fd = open((sources_ + "/" + fileName(i)).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot open a source");
            StagedUpload::deliver(
                remote_, "up-" + fileName(i), std::nullopt, false, peer_.connection, fd, fileSize,
                *token, [] {}, [](const StagedUpload&, bool) {});
            close(fd);
        }
    }

    void removeUploads() const {
        for (int i = 0; i < files_; ++i)
            std::filesystem::remove(folder_ + "/up-" + fileName(i));
    }

    // Every file arrived whole: a fast wrong transfer counts for nothing.
    void check(const std::string& from, const std::string& to, const std::string& prefix) const {
        for (int i = 0; i < files_; ++i)
            if (readTextFile(from + "/" + fileName(i)) !=
                readTextFile(to + "/" + prefix + fileName(i)))
                throw std::runtime_error(peer_.protocol + ": " + to + "/" + prefix + fileName(i) +
                                         " differs");
    }

    const Peer& peer_;
    const int files_;
    const std::string folder_; // on the server's disk
    const RemotePath remote_;
    const std::string sources_;  // what uploads send
    const std::string received_; // downloads land here
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0)
            arguments.files = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--others") == 0)
            arguments.others = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0)
            arguments.rounds = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--protocol") == 0)
            arguments.protocol = argv[i + 1];
        else
            arguments.rounds = 0;
    }
    if (arguments.files < 1 || arguments.others < 0 || arguments.rounds < 1 ||
        !(arguments.protocol.empty() || arguments.protocol == "SFTP" ||
          arguments.protocol == "FTPS"))
        throw std::invalid_argument("usage: crowded-folder [--files N] [--others M] [--rounds R] "
                                    "[--protocol SFTP|FTPS]");
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parseArguments(argc, argv);
        ScopedEnvironment environment;
        environment.set("SSL_CERT_FILE", testCertificates().caFile);
        environment.unset("SSH_AUTH_SOCK");

        OpenSshServer openSsh;
        ProftpdServer proftpd;
        TemporaryFolder local;
        const std::string sources = local.file("sources");
        std::filesystem::create_directories(sources);
        for (int i = 0; i < arguments.files; ++i)
            writeTextFile(sources + "/" + fileName(i), randomBytes(fileSize));

        const SshKey& key = testClientKey();
        const std::vector<Peer> peers{
            {"SFTP", bench::sftpKeyConnection(openSsh, key), openSsh},
            {"FTP with TLS",
             Connection(TransferProtocol::explicitFTPS, proftpd.host, proftpd.port(),
                        proftpd.account().user, proftpd.account().password, false, std::nullopt,
                        false, FTPFilenameEncoding::automatic),
             proftpd},
        };

        std::printf("%-13s %-9s %12s %12s %8s\n", "protocol", "direction", "own folder", "crowded",
                    "ratio");
        std::fflush(stdout);
        for (const Peer& peer : peers) {
            if (!arguments.protocol.empty() &&
                (arguments.protocol == "SFTP") != (peer.protocol == "SFTP"))
                continue;
            const Placement own(peer, local, "own", arguments, 0);
            const Placement crowded(peer, local, "crowded", arguments, arguments.others);
            for (const Direction direction : {Direction::download, Direction::upload}) {
                const std::string label = peer.protocol + " " + nameOf(direction);
                const double alone = own.best(direction, arguments.rounds, label + ", own folder");
                const double among =
                    crowded.best(direction, arguments.rounds, label + ", crowded folder");
                std::printf("%-13s %-9s %9.2f ms %9.2f ms %7.2fx\n", peer.protocol.c_str(),
                            nameOf(direction), alone, among, among / alone);
                std::fflush(stdout);
            }
        }
        std::printf("\nMilliseconds per file of %lld bytes, best of %d rounds of %d files; the "
                    "crowded folder also holds %d other files.\n",
                    static_cast<long long>(fileSize), arguments.rounds, arguments.files,
                    arguments.others);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crowded-folder: %s\n", error.what());
        return 1;
    }
}
