// Files per second for a whole folder tree uploaded as a batch (prepared,
// then run item by item with every save the executor makes), once more with
// the store in memory, the same files sent by StagedUpload::deliver alone
// into folders made beforehand, and the standard tools: OpenSSH's sftp with
// one "put -r" line and lftp's "mirror -R". Over SFTP and FTP with TLS, best
// of the rounds; then where a batch's time goes, and the time to prepare a
// batch of many (empty) items.
//
// Usage: upload [--files N] [--folders F] [--rounds R] [--prepare P]
//               [--protocol SFTP|FTPS]
//        (defaults 10000 files of 1-16 KiB in 100 folders, 3 rounds and
//        100000 items; run the optimised build)

#include "bench/BenchmarkSupport.h"
#include "platform/FileSystem.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "testing/ChildProcess.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"
#include "transfer/core/StagedUpload.h"
#include "transfer/core/UploadBatch.h"
#include "transfer/core/UploadCheckpoints.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tervalane;
using namespace tervalane::testing;
using tervalane::bench::randomBytes;
using tervalane::bench::seconds;
using tervalane::bench::tool;

namespace fs = std::filesystem;

namespace {

// The defaults hold for each option left out. parseArguments refuses zero or negative counts, so
// the code below divides by files and takes remainders by folders without checking again.
struct Arguments {
    int files = 10000;
    int folders = 100;
    int rounds = 3;
    int prepare = 100000;
    std::string protocol; // empty: both
};

// The relative path of the i-th file of a tree of `folders` folders.
std::string treeFile(int i, int folders) {
    // Two ten-digit numbers make a path of 37 characters plus the terminator, so every
    // non-negative int fits.
    char path[48];
    // Files go round the folders in turn: with 100 folders, file 0 and file 100 both land in
    // folder-000. The first `folders` indexes therefore name each folder exactly once, and the
    // loops that create folders rely on that.
    std::snprintf(path, sizeof path, "folder-%03d/file-%05d.bin", i % folders, i);
    return path;
}

// Every file below a folder by its relative path, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Folders leave no entry of their own, so two trees that differ only in empty folders compare
    // equal. A missing folder makes the iterator throw.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder)] = readTextFile(entry.path());
    return files;
}

// One protocol's server and the peer tools that reach it.
struct Peer {
    // Also what main compares with the --protocol argument: "SFTP" must match exactly, and the
    // other peer counts as FTPS.
    std::string protocol;
    Connection connection;
    // Borrowed, so the server has to outlive the peer.
    const LoopbackServer& server;
    // What the server's log says once for every sign-in.
    std::string signedIn;
    // The command uploading a local folder as a server path; none without one.
    std::function<std::vector<std::string>(const std::string& local, const std::string& remote)>
        sftp;
    std::function<std::vector<std::string>(const std::string& local, const std::string& remote)>
        lftp;
};

// One line of the results. The optional rates stay empty where there is no tmpfs or the peer has
// no such tool, and are then printed as a dash.
struct Row {
    std::string protocol;
    // Files per second.
    double batch = 0;
    std::optional<double> batchInMemory;
    double deliveries = 0;
    std::optional<double> sftp;
    std::optional<double> lftp;
    // Counts per file.
    double saves = 0;
    double batchSignIns = 0;
    double deliverySignIns = 0;
    // Milliseconds: one save of the batch with an item on its own, one
    // listing of a folder of the tree.
    double save = 0;
    double listing = 0;
};

// A folder in memory (tmpfs) for the store, to tell its syncs from the rest;
// none where the system has no /dev/shm.
class MemoryFolder {
public:
    // mkdtemp replaces the X's inside the string's own buffer, so the pattern holds the real path
    // afterwards. If the folder cannot be made, path_ stays empty.
    MemoryFolder() {
        std::string pattern = "/dev/shm/tervalane-bench-XXXXXX";
        if (fs::is_directory("/dev/shm") && mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~MemoryFolder() {
        if (path_)
            fs::remove_all(*path_);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    const std::optional<std::string>& path() const { return path_; }

private:
    std::optional<std::string> path_;
};

class Measurement {
public:
    // Peer, tree and arguments are kept as references and must outlive the measurement. The
    // expected bytes are read once here, outside any timed span, and stay in memory for the
    // comparison after each upload.
    Measurement(const Peer& peer, const std::string& tree, const Arguments& arguments)
        : peer_(peer), tree_(tree), arguments_(arguments), expected_(filesBelow(tree)) {}

    // Each round runs every available way of uploading once. The shortest time of each is kept and
    // turned into a rate only at the end, so the figures of one row can come from different
    // rounds.
    Row best() const {
        Row row;
        row.protocol = peer_.protocol;
        // A probe: the temporary folder is created and removed again within this statement.
        const bool inMemory = MemoryFolder().path().has_value();
        // Starting from infinity lets the first round always win the minimum. At least one round
        // is guaranteed by parseArguments, so no infinity reaches rate().
        double batch = infinity, batchInMemory = infinity, deliveries = infinity, sftp = infinity,
               lftp = infinity;
        const auto perFile = [&](std::size_t count) {
            return static_cast<double>(count) / arguments_.files;
        };
        for (int round = 0; round < arguments_.rounds; ++round) {
            std::size_t saves = 0, signIns = 0;
            batch = std::min(batch, timed(
                                        "batch",
                                        [&](const std::string& into) {
                                            // The workspace lives inside the timed function, so
                                            // creating and removing it counts towards the batch,
                                            // as does opening the store.
                                            const TemporaryFolder workspace;
                                            saves = runBatch(into, workspace.path());
                                        },
                                        &signIns));
            // Overwritten every round: the counts describe the last round, not necessarily the
            // fastest. For example, 10200 saves for 10000 files give 1.02.
            row.saves = perFile(saves);
            row.batchSignIns = perFile(signIns);
            if (inMemory)
                batchInMemory =
                    std::min(batchInMemory, timed("batch", [&](const std::string& into) {
                                 // The same batch with only the store's place changed, so the
                                 // difference from the run above is the price of keeping the store
                                 // on disk.
                                 const MemoryFolder workspace;
                                 runBatch(into, *workspace.path());
                             }));
            deliveries = std::min(
                deliveries,
                timed(
                    "deliveries", [&](const std::string& into) { deliverAlone(into); }, &signIns));
            // signIns now holds the count of the deliveries; the batch's count was stored before
            // it was overwritten.
            row.deliverySignIns = perFile(signIns);
            if (peer_.sftp)
                sftp = std::min(sftp, timed("sftp", [&](const std::string& into) {
                                    tool(peer_.sftp(tree_, into));
                                }));
            if (peer_.lftp)
                lftp = std::min(lftp, timed("lftp", [&](const std::string& into) {
                                    tool(peer_.lftp(tree_, into));
                                }));
        }
        // The two unit costs are measured once, after the rounds, and enter none of the rates.
        row.save = saveCost();
        row.listing = listingCost();
        row.batch = rate(batch);
        if (inMemory)
            row.batchInMemory = rate(batchInMemory);
        row.deliveries = rate(deliveries);
        if (peer_.sftp)
            row.sftp = rate(sftp);
        if (peer_.lftp)
            row.lftp = rate(lftp);
        return row;
    }

private:
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    // 10000 files in 20 seconds give 500, so the smallest time gives the highest rate.
    double rate(double elapsed) const { return arguments_.files / elapsed; }

    // Seconds `upload` takes to put the tree into a fresh server folder
    // (given as its server path), checked byte for byte afterwards.
    double timed(const std::string& name, const std::function<void(const std::string&)>& upload,
                 std::size_t* signIns = nullptr) const {
        // The name serves twice: rootFile gives the folder on the local disk and remotePath the
        // same folder as the server's clients see it.
        const std::string disk = peer_.server.rootFile(name);
        fs::remove_all(disk);
        // Every way of uploading has to put the tree below the target under its own name, for
        // instance batch/tree, or the comparison below fails.
        const std::string landed = disk + "/" + fs::path(tree_).filename().string();
        // deliverAlone makes no folders itself, so its whole folder structure is laid out before
        // the clock starts. The others find just the empty target and create the rest within the
        // measured time.
        if (name == "deliveries")
            for (int folder = 0; folder < arguments_.folders; ++folder)
                fs::create_directories(
                    landed + "/" +
                    fs::path(treeFile(folder, arguments_.folders)).parent_path().string());
        else
            fs::create_directories(disk);
        // The log covers the server's whole life, so only the difference between two counts
        // belongs to this upload. Both counts are taken outside the timed span.
        const std::size_t before = signInsSoFar();
        const double elapsed = seconds([&] { upload(peer_.server.remotePath(name)); });
        if (signIns)
            *signIns = signInsSoFar() - before;
        // A fast but incomplete upload must not enter the results, so a missing, additional or
        // altered file ends the whole run.
        if (filesBelow(landed) != expected_)
            throw std::runtime_error(peer_.protocol + ": " + name + " did not upload the tree");
        fs::remove_all(disk);
        return elapsed;
    }

    std::size_t signInsSoFar() const {
        const std::string log = peer_.server.log();
        std::size_t count = 0;
        // Searching resumes one character after the last match, and npos ends the loop.
        for (std::size_t at = log.find(peer_.signedIn); at != std::string::npos;
             at = log.find(peer_.signedIn, at + 1))
            ++count;
        return count;
    }

    // The batch as a user starts it, prepared and run, with its store in
    // `workspace`; the saves it made.
    std::size_t runBatch(const std::string& into, const std::string& workspace) const {
        // The store is opened in a workspace that its caller has just made, so no records from an
        // earlier round can shorten the work.
        SiteStore store(workspace);
        const UploadBatch batch = UploadBatch::prepare(
            {tree_}, fs::path(tree_).parent_path(), RemotePath::absolute(into), std::nullopt, false,
            peer_.connection, store, *CancellationToken::make());
        // Counted by the last callback given to resume; what prepare writes to the store is not
        // included.
        std::size_t saves = 0;
        batch.resume(peer_.connection, store, *CancellationToken::make(), {}, [&] { ++saves; });
        return saves;
    }

    // One save as the executor makes it, of the whole prepared batch with one
    // item, on average (the disk's sync included).
    double saveCost() const {
        const TemporaryFolder workspace;
        SiteStore store(workspace.path());
        // Prepared from the full tree, so that a save is measured against a batch of real size,
        // but never resumed: no file is uploaded here.
        const UploadBatch batch =
            UploadBatch::prepare({tree_}, fs::path(tree_).parent_path(),
                                 RemotePath::absolute(peer_.server.remotePath("")), std::nullopt,
                                 false, peer_.connection, store, *CancellationToken::make());
        const std::string kind = recordKind::uploadItems(batch.id);
        const std::string id = UploadBatch::itemRecordID(1);
        // Item 1 must exist in the store, since the result is dereferenced unchecked. Its bytes
        // are read once and written back unchanged, which keeps the read out of the timing.
        const Bytes item = *store.record(kind, id);
        constexpr int saves = 100;
        const double elapsed = seconds([&] {
            for (int i = 0; i < saves; ++i)
                saveUploadCheckpoint(store, batch, {RecordWrite{kind, id, item}}, std::nullopt);
        });
        // Seconds to milliseconds, then the mean: 0.5 seconds for 100 saves are 5 ms each.
        return 1000 * elapsed / saves;
    }

    // One listing of a folder of the tree on the server, on average.
    double listingCost() const {
        const std::string disk = peer_.server.rootFile("listed");
        fs::remove_all(disk);
        // Copied straight on the disk rather than uploaded. The folder holds files / folders
        // entries, 100 with the defaults, so the cost of a listing depends on both arguments.
        fs::copy(tree_ + "/" + fs::path(treeFile(0, arguments_.folders)).parent_path().string(),
                 disk);
        // One transport serves all the listings, so whatever it keeps between calls benefits every
        // listing after the first.
        CurlTransport transport;
        auto token = CancellationToken::make();
        constexpr int listings = 100;
        const double elapsed = seconds([&] {
            for (int i = 0; i < listings; ++i)
                transport.list(RemotePath::absolute(peer_.server.remotePath("listed")),
                               peer_.connection, *token);
        });
        fs::remove_all(disk);
        return 1000 * elapsed / listings;
    }

    // The per-file procedure alone: no store, no executor.
    void deliverAlone(const std::string& into) const {
        auto token = CancellationToken::make();
        // The same place below the target where timed has created the folders and will look for
        // the files.
        const RemotePath top =
            RemotePath::absolute(into).appending(fs::path(tree_).filename().string());
        // One file after the other: each delivery returns before the next file is opened.
        for (int i = 0; i < arguments_.files; ++i) {
            const fs::path relative = treeFile(i, arguments_.folders);
            const std::string source = tree_ + "/" + relative.string();
            // Close-on-exec keeps the descriptor from being inherited by a child process that runs
            // another program.
            const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot open " + source);
            // The descriptor has to stay open until deliver returns. Both callbacks are empty, so
            // nothing is recorded between the steps, unlike in the batch.
            StagedUpload::deliver(
                top.appending(relative.parent_path().string()), relative.filename().string(),
                std::nullopt, false, peer_.connection, fd,
                static_cast<std::int64_t>(fs::file_size(source)), *token, [] {},
                [](const StagedUpload&, bool) {});
            close(fd);
        }
    }

    const Peer& peer_;
    const std::string& tree_;
    const Arguments& arguments_;
    // Relative path to contents, the reference that every upload is compared with.
    const std::map<std::string, std::string> expected_;
};

// Seconds to prepare a batch of `arguments.prepare` items (the top folder, its
// folders and empty files), best of the rounds.
double preparation(const Peer& peer, const std::string& root, const Arguments& arguments) {
    const std::string top = root + "/many";
    // The top folder and the folders are items too: 100000 items with 100 folders leave 99899
    // files. The lower limit in parseArguments keeps this at one or more.
    const int files = arguments.prepare - 1 - arguments.folders;
    for (int i = 0; i < files; ++i) {
        const std::string path = top + "/" + treeFile(i, arguments.folders);
        // The first pass over the folders creates them all; later files find theirs in place.
        if (i < arguments.folders)
            fs::create_directories(fs::path(path).parent_path());
        writeTextFile(path, "");
    }
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < arguments.rounds; ++round) {
        // Each round starts with an empty store. Unlike in the batch runs, the workspace and the
        // store are set up outside the timed span, so only prepare is measured.
        const TemporaryFolder workspace;
        SiteStore store(workspace.path());
        best = std::min(best, seconds([&] {
                            UploadBatch::prepare({top}, root,
                                                 RemotePath::absolute(peer.server.remotePath("")),
                                                 std::nullopt, false, peer.connection, store,
                                                 *CancellationToken::make());
                        }));
    }
    fs::remove_all(top);
    return best;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    // Takes the value and returns true only if the name matches and an argument follows. Text that
    // does not start with a number makes stoi throw, which main reports.
    const auto number = [&](int i, const char* name, int& value) {
        if (i + 1 >= argc || std::strcmp(argv[i], name) != 0)
            return false;
        value = std::stoi(argv[i + 1]);
        return true;
    };
    // Arguments are read in pairs of name and value, hence the step of two.
    for (int i = 1; i < argc; i += 2) {
        if (number(i, "--files", arguments.files) || number(i, "--folders", arguments.folders) ||
            number(i, "--rounds", arguments.rounds) || number(i, "--prepare", arguments.prepare))
            continue;
        if (i + 1 < argc && std::strcmp(argv[i], "--protocol") == 0)
            arguments.protocol = argv[i + 1];
        else
            arguments.rounds = 0;
    }
    // The smallest batch to prepare is the top folder, all folders and one file, so 100 folders
    // need at least 102 items.
    if (arguments.files < 1 || arguments.folders < 1 || arguments.rounds < 1 ||
        arguments.prepare < arguments.folders + 2 ||
        !(arguments.protocol.empty() || arguments.protocol == "SFTP" ||
          arguments.protocol == "FTPS"))
        throw std::invalid_argument("usage: upload [--files N] [--folders F] [--rounds R] "
                                    "[--prepare P] [--protocol SFTP|FTPS]");
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parseArguments(argc, argv);
        ScopedEnvironment environment;
        // OpenSSL reads its default authorities from this variable, so the FTP server's test
        // certificate can be verified.
        environment.set("SSL_CERT_FILE", testCertificates().caFile);
        // Keeps the ssh tools from offering keys of an agent that happens to run in the user's
        // session.
        environment.unset("SSH_AUTH_SOCK");

        // The servers are declared before the peers, which hold references to them, and so are
        // destroyed after them.
        OpenSshServer openSsh;
        ProftpdServer proftpd;
        TemporaryFolder local;
        const std::string root = platform::realPath(local.path());
        const SshKey& key = testClientKey();
        const std::string knownHosts = local.file("known_hosts");
        writeTextFile(knownHosts, openSsh.knownHosts() + "\n");

        // 1 to 16 KiB, the same sizes every run.
        const std::string tree = root + "/tree";
        for (int i = 0; i < arguments.files; ++i) {
            const std::string path = tree + "/" + treeFile(i, arguments.folders);
            if (i < arguments.folders)
                fs::create_directories(fs::path(path).parent_path());
            // The product is reduced to 0 to 15360, so sizes run from 1024 to 16384 bytes: file 0
            // has 1024, file 1 has 8943, and file 2 wraps round to 1501.
            writeTextFile(path, randomBytes(1024 + (i * 7919) % (15 * 1024 + 1)));
        }

        const std::string ftpLogin = proftpd.account().user + "," + proftpd.account().password;
        // The sign-in text for FTP leaves out its first letter, so it matches with a capital or a
        // small one. Each peer has one tool; the null function makes best() skip the other.
        const std::vector<Peer> peers{
            {"SFTP", bench::sftpKeyConnection(openSsh, key), openSsh, "Accepted publickey",
             [&](const std::string& from, const std::string& into) {
                 // Rewritten for every call, within the measured time. The target folder already
                 // exists, so put -r places the tree below it under its own name.
                 const std::string batch = local.file("batch");
                 writeTextFile(batch, "put -r " + from + " " + into + "\n");
                 return bench::sftpBatchCommand(openSsh, key, knownHosts, batch);
             },
             nullptr},
            {"FTP with TLS",
             Connection(TransferProtocol::explicitFTPS, proftpd.host, proftpd.port(),
                        proftpd.account().user, proftpd.account().password, false, std::nullopt,
                        false, FTPFilenameEncoding::automatic),
             proftpd, "ogin successful", nullptr,
             [&](const std::string& from, const std::string& into) {
                 // mirror -R fills the folder it is given, so the tree's name is appended to land
                 // where put -r does. fail-exit stops lftp at the first failing command, and the
                 // ssl settings force TLS for both the control and the data connection.
                 return std::vector<std::string>{
                     "lftp", "-c",
                     "set cmd:fail-exit true; set ssl:ca-file " + testCertificates().caFile +
                         "; set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                         "set net:max-retries 1; open -u " +
                         ftpLogin + " -p " + std::to_string(proftpd.port()) +
                         " ftp://127.0.0.1; mirror -R --no-perms " + from + " " + into + "/" +
                         fs::path(from).filename().string()};
             }},
        };

        std::vector<Row> rows;
        std::optional<double> prepared;
        for (const Peer& peer : peers) {
            // With FTPS given, the left side is false, so the SFTP peer differs and is skipped;
            // with SFTP it is the other way round.
            if (!arguments.protocol.empty() &&
                (arguments.protocol == "SFTP") != (peer.protocol == "SFTP"))
                continue;
            std::printf("%s: %d files in %d folders…\n", peer.protocol.c_str(), arguments.files,
                        arguments.folders);
            // Without the flush, a redirected output would show the line only long after the
            // measurement began.
            std::fflush(stdout);
            rows.push_back(Measurement(peer, tree, arguments).best());
            // Preparing the large batch is measured with the first selected peer only.
            if (!prepared)
                prepared = preparation(peer, root, arguments);
        }

        std::printf("\nFiles per second, best of %d rounds of %d files of 1-16 KiB in %d "
                    "folders:\n",
                    arguments.rounds, arguments.files, arguments.folders);
        std::printf("%-13s %10s %10s %10s %10s %10s %11s %11s\n", "protocol", "batch", "in memory",
                    "deliveries", "sftp -b", "lftp", "vs sftp -b", "vs lftp");
        const auto optional = [](const std::optional<double>& value, const char* format) {
            if (value)
                std::printf(format, *value);
            else
                std::printf(" %10s", "-");
        };
        for (const Row& row : rows) {
            std::printf("%-13s %10.0f", row.protocol.c_str(), row.batch);
            optional(row.batchInMemory, " %10.0f");
            std::printf(" %10.0f", row.deliveries);
            optional(row.sftp, " %10.0f");
            optional(row.lftp, " %10.0f");
            // The tool's rate over the batch's rate equals the batch's time over the tool's: 900
            // against 600 files per second prints 1.50x.
            optional(row.sftp ? std::optional(*row.sftp / row.batch) : std::nullopt, " %10.2fx");
            optional(row.lftp ? std::optional(*row.lftp / row.batch) : std::nullopt, " %10.2fx");
            std::printf("\n");
        }
        std::printf("\nMilliseconds per file of the batch:\n");
        for (const Row& row : rows) {
            // Rates become milliseconds per file: 500 files per second are 2.00 ms.
            const double batch = 1000 / row.batch, deliver = 1000 / row.deliveries;
            std::printf("%-13s %.2f = deliver %.2f", row.protocol.c_str(), batch, deliver);
            if (row.batchInMemory) {
                const double inMemory = 1000 / *row.batchInMemory;
                // The three parts add up to the batch's time: 5 ms on disk, 3 in memory and 2
                // delivering give 2 for the syncs and 1 for the executor. As each figure is the
                // best of its own rounds, noise can make a part negative.
                std::printf(" + the store's syncs %.2f + the executor %.2f", batch - inMemory,
                            inMemory - deliver);
            }
            std::printf("\n    %.2f saves per file (one alone: %.2f ms), one folder listing "
                        "%.2f ms, sign-ins per file: %.3f in the batch, %.3f delivering "
                        "alone\n",
                        row.saves, row.save, row.listing, row.batchSignIns, row.deliverySignIns);
        }
        std::printf("\n\"batch\" is prepare and run with every save; \"in memory\" the same "
                    "with the store on tmpfs; \"deliveries\" the\nstaged uploads alone into "
                    "folders made beforehand. The ratios are how many times longer the batch "
                    "takes\nthan the tool. Preparing %d items: %.2f s.\n",
                    arguments.prepare, prepared.value_or(0.0));
        return 0;
    } catch (const std::exception& error) {
        // The servers and temporary folders live inside the try block, so they are already
        // destroyed when this runs.
        std::fprintf(stderr, "upload: %s\n", error.what());
        return 1;
    }
}
