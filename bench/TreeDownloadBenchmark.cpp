// How long a dropped server tree takes to arrive: receiveRemoteDrag of a
// tree of small files, from the drop until the last download completed,
// through the whole workspace (planning, the records saved a hundred to a
// transaction, the queue, the dispatcher and a store write per step of each
// download), at the default limits (3 at once, 2 per server) and at 8 and
// 8, over SFTP and FTP with TLS; in two shapes, 100 folders of 100 files
// and one folder of them all. Beside it OpenSSH's
// sftp "get -r" of the tree and one curl command line with every URL (-K),
// and the time one store transaction of a record takes, so the store's
// share can be told. Peak memory last.
//
// Usage: tree-download [--files N] [--folders F] [--protocol SFTP|FTPS]
//                      [--limits P/S] [--without-curl]
//        (defaults 10000 files of 4 KiB in 100 folders, both protocols, 3/2
//        and 8/8; run the optimised build). Debian 12's curl waits about
//        half a second after each file over FTP with TLS, so a long curl line
//        there can be left out.

#include "bench/BenchmarkSupport.h"
#include "store/SiteStore.h"
#include "testing/MainThreadDriver.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace tervalane;
using namespace tervalane::testing;
using tervalane::bench::randomBytes;
using tervalane::bench::seconds;
using tervalane::bench::tool;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileSize = 4096;

struct Limits {
    int parallel;
    int perSite;
};

struct Arguments {
    int files = 10'000;
    int folders = 100;
    std::string protocol; // empty: both
    std::vector<Limits> limits{{3, 2}, {8, 8}};
    bool curl = true;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    bool wrong = false;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--without-curl") == 0) {
            arguments.curl = false;
            --i;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0)
            arguments.files = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--folders") == 0)
            arguments.folders = std::stoi(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--protocol") == 0)
            arguments.protocol = argv[i + 1];
        else if (Limits only{};
                 i + 1 < argc && std::strcmp(argv[i], "--limits") == 0 &&
                 std::sscanf(argv[i + 1], "%d/%d", &only.parallel, &only.perSite) == 2 &&
                 only.parallel >= 1 && only.perSite >= 1)
            arguments.limits = {only};
        else
            wrong = true;
    }
    if (wrong || arguments.files < 1 || arguments.folders < 1 ||
        !(arguments.protocol.empty() || arguments.protocol == "SFTP" ||
          arguments.protocol == "FTPS"))
        throw std::invalid_argument(
            "usage: tree-download [--files N] [--folders F] [--protocol SFTP|FTPS] "
            "[--limits P/S] [--without-curl]");
    return arguments;
}

// The tree below the server's "served/<shape>" folder: folders of files.
struct Shape {
    std::string name;
    int folders;
};

std::string folderName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "folder-%03d", i);
    return name;
}

void makeTree(const std::string& top, const Shape& shape, int files) {
    for (int i = 0; i < files; ++i) {
        const std::string folder = top + "/" + folderName(i % shape.folders);
        fs::create_directories(folder);
        writeTextFile(folder + "/" + bench::fileName(i), randomBytes(fileSize));
    }
}

// Every file arrived whole.
void check(const std::string& from, const std::string& to) {
    for (const auto& item : fs::recursive_directory_iterator(from)) {
        if (!item.is_regular_file())
            continue;
        const std::string relative = fs::relative(item.path(), from).string();
        if (readTextFile(item.path().string()) != readTextFile(to + "/" + relative))
            throw std::runtime_error(to + "/" + relative + " differs");
    }
}

struct DropTimes {
    double planned;   // until the preparation ended
    double completed; // until the last row completed
};

// One drop of the shape's folders on a fresh local folder, in a fresh
// workspace signed in to the server.
DropTimes dropped(const Connection& connection, const RemotePath& shapeFolder,
                  const std::string& local, const std::string& workspaceFolder, Limits limits,
                  std::size_t files) {
    MainThreadDriver driver;
    WorkspaceModel root(nullptr, workspaceFolder);
    root.setParallelDownloads(limits.parallel);
    root.setPerSiteLimit(limits.perSite);
    driver.finish(root.restoreQueue());
    std::optional<std::string> failed;
    root.connect(connection, shapeFolder, [&](std::exception_ptr error) {
        if (error)
            failed = "sign-in failed";
    });
    if (!driver.runUntil([&] { return failed || (root.connection() && !root.remoteBusy()); },
                         std::chrono::minutes(1)) ||
        failed)
        throw std::runtime_error("could not list " + shapeFolder.display());
    fs::create_directories(local);
    driver.finish(root.useLocalFolder(local, true));

    PromisedSelection selection{root.remotePath(), {}, *root.connection()};
    for (const FileRow& row : root.remoteRows())
        if (row.remoteEntry)
            selection.entries.push_back(*row.remoteEntry);
    double planned = 0;
    const auto start = std::chrono::steady_clock::now();
    QObject::connect(&root, &WorkspaceModel::changed, &root, [&] {
        if (planned == 0 && !root.preparingTransfers())
            planned =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    const double elapsed = seconds([&] {
        if (!root.receiveRemoteDrag(selection, local))
            throw std::runtime_error(root.error().value_or("the drop was refused"));
        // Rows are only added and a completed row stays completed, so the
        // look goes on from the first row not yet completed: a look over
        // every row after every event would cost the run more than the rows.
        std::size_t completed = 0;
        const bool done = driver.runUntil(
            [&] {
                const std::vector<DownloadJob>& jobs = root.jobs();
                if (completed > jobs.size())
                    completed = 0;
                while (completed < jobs.size() &&
                       jobs[completed].state == DownloadJob::State::completed)
                    ++completed;
                return !root.preparingTransfers() && jobs.size() == files && completed == files;
            },
            std::chrono::minutes(30));
        if (!done)
            throw std::runtime_error(root.error().value_or("the downloads did not complete"));
    });
    // The runs' last queue writes and store calls end before the workspace goes.
    (void)driver.runUntil(
        [&] {
            return root.quiescent() && root.workers().empty() &&
                   root.transferQueue().writes() == 0 && !root.trimmingHistory();
        },
        std::chrono::minutes(1));
    driver.drain();
    return {planned, elapsed};
}

// One record saved in one store transaction, as a download saves each of its
// steps.
double storeMilliseconds(const std::string& location, int records) {
    fs::create_directories(location);
    SiteStore store(location);
    TransferRecord record;
    record.file = RemoteEntry("file.bin", EntryKind::file, fileSize);
    record.destination = FolderGrant::create(location);
    const double elapsed = seconds([&] {
        for (int i = 0; i < records; ++i) {
            record.id = Uuid::random();
            store.saveTransfer(record);
        }
    });
    return elapsed * 1000 / records;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parse(argc, argv);
        ScopedEnvironment environment;
        environment.set("SSL_CERT_FILE", testCertificates().caFile);
        environment.unset("SSH_AUTH_SOCK");
        TemporaryFolder local;
        environment.home(local.path());

        OpenSshServer openSsh;
        ProftpdServer proftpd;
        const SshKey& key = testClientKey();
        const std::string knownHosts = local.file("known_hosts");
        writeTextFile(knownHosts, openSsh.knownHosts() + "\n");

        struct Peer {
            std::string protocol;
            Connection connection;
            const LoopbackServer& server;
            std::string url;
            std::vector<std::string> curlOptions;
            bool sftp;
        };
        std::vector<Peer> peers;
        if (arguments.protocol != "FTPS")
            peers.push_back({"SFTP",
                             bench::sftpKeyConnection(openSsh, key),
                             openSsh,
                             "sftp://127.0.0.1:" + std::to_string(openSsh.port()),
                             {"-u", openSsh.account().user + ":", "--key", key.privatePath,
                              "--hostpubsha256", openSsh.hostKey().fingerprint.substr(0, 43)},
                             true});
        if (arguments.protocol != "SFTP")
            peers.push_back(
                {"FTP with TLS",
                 Connection(TransferProtocol::explicitFTPS, proftpd.host, proftpd.port(),
                            proftpd.account().user, proftpd.account().password, false, std::nullopt,
                            false, FTPFilenameEncoding::automatic),
                 proftpd,
                 "ftp://127.0.0.1:" + std::to_string(proftpd.port()),
                 {"-u", proftpd.account().user + ":" + proftpd.account().password, "--ssl-reqd",
                  "--cacert", testCertificates().caFile},
                 false});

        const std::vector<Shape> shapes{{"tree", arguments.folders}, {"flat", 1}};
        int run = 0;
        std::printf("%-13s %-5s %7s %10s %10s %10s %10s %10s %10s\n", "protocol", "shape", "limits",
                    "planned s", "drop s", "sftp -r s", "curl -K s", "vs sftp", "vs curl");
        for (const Peer& peer : peers) {
            for (const Shape& shape : shapes) {
                const std::string served = peer.server.rootFile("served-" + shape.name);
                makeTree(served, shape, arguments.files);
                const RemotePath shapeFolder =
                    RemotePath::absolute(peer.server.remotePath("served-" + shape.name));

                std::optional<double> sftp;
                if (peer.sftp) {
                    const std::string into = local.file("sftp-" + std::to_string(++run));
                    fs::create_directories(into);
                    const std::string batch = local.file("batch");
                    writeTextFile(batch, "lcd " + into + "\nget -r " +
                                             peer.server.remotePath("served-" + shape.name) + "\n");
                    sftp = seconds(
                        [&] { tool(bench::sftpBatchCommand(openSsh, key, knownHosts, batch)); });
                    check(served, into + "/served-" + shape.name);
                }

                std::optional<double> curlSeconds;
                if (arguments.curl) {
                    const std::string curlInto = local.file("curl-" + std::to_string(++run));
                    std::string config;
                    for (const auto& item : fs::recursive_directory_iterator(served)) {
                        if (!item.is_regular_file())
                            continue;
                        const std::string relative = fs::relative(item.path(), served).string();
                        const std::string path =
                            peer.server.remotePath("served-" + shape.name + "/" + relative);
                        const std::string url =
                            peer.sftp ? peer.url + path : peer.url + "/%2F" + path.substr(1);
                        config += "url = \"" + url + "\"\noutput = \"" + curlInto + "/" + relative +
                                  "\"\n";
                    }
                    const std::string configFile = local.file("curl-config");
                    writeTextFile(configFile, config);
                    std::vector<std::string> curl{"curl", "-sS", "--fail", "--create-dirs"};
                    curl.insert(curl.end(), peer.curlOptions.begin(), peer.curlOptions.end());
                    curl.insert(curl.end(), {"-K", configFile});
                    curlSeconds = seconds([&] { tool(curl); });
                    check(served, curlInto);
                }

                for (const Limits& limit : arguments.limits) {
                    const std::string into = local.file("drop-" + std::to_string(++run));
                    const DropTimes drop = dropped(peer.connection, shapeFolder, into,
                                                   local.file("workspace-" + std::to_string(run)),
                                                   limit, std::size_t(arguments.files));
                    check(served, into);
                    char limitText[16];
                    std::snprintf(limitText, sizeof limitText, "%d/%d", limit.parallel,
                                  limit.perSite);
                    std::printf("%-13s %-5s %7s %10.2f %10.2f", peer.protocol.c_str(),
                                shape.name.c_str(), limitText, drop.planned, drop.completed);
                    if (sftp)
                        std::printf(" %10.2f", *sftp);
                    else
                        std::printf(" %10s", "-");
                    if (curlSeconds)
                        std::printf(" %10.2f", *curlSeconds);
                    else
                        std::printf(" %10s", "-");
                    if (sftp)
                        std::printf(" %9.2fx", drop.completed / *sftp);
                    else
                        std::printf(" %10s", "-");
                    if (curlSeconds)
                        std::printf(" %9.2fx\n", drop.completed / *curlSeconds);
                    else
                        std::printf(" %10s\n", "-");
                    std::fflush(stdout);
                }
                fs::remove_all(served);
            }
        }
        const double perRecord = storeMilliseconds(local.file("store"), 1000);
        std::printf("\none store transaction per record: %.2f ms, %.1f s for %d records\n",
                    perRecord, perRecord * arguments.files / 1000, arguments.files);
        std::printf("peak memory: %ld MiB\n", peakKiB() / 1024);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tree-download: %s\n", failure.what());
        return 1;
    }
}
