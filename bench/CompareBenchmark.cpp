// Folder comparison of a 10,000-entry tree (100 folders, a tenth of the
// files differing in size) against the same tree on loopback servers: the
// sync review capture against lftp's mirror --dry-run, which compares the
// same two trees by size and time, over SFTP (OpenSSH) and plain FTP
// (proftpd). Prints the times, their ratio and peak memory; asserts nothing.
//
// Usage: compare [--rounds R]   (default 3, best of the rounds; run the
//        optimised build)

#include "sync/SyncReview.h"
#include "bench/BenchmarkSupport.h"
#include "testing/ChildProcess.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "testing/TestCertificates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. The spawned tool receives it, and with it the
// changes main makes to HOME and SSH_AUTH_SOCK.
extern char** environ;

using namespace tervalane;
using namespace tervalane::testing;
using tervalane::bench::seconds;

namespace {

constexpr int folders = 100;
constexpr int filesPerFolder = 99; // 100 folders and 9,900 files: 10,000 entries
// Given to both copies of each file, so that size is the only thing in which they can differ.
constexpr std::int64_t treeTime = 1'767'268'800;

// Dated after writing, because writing sets the modification time to now. The two entries are the
// access and the modification time.
void makeFile(const std::string& path, std::size_t size) {
    writeTextFile(path, std::string(size, 'x'));
    const timespec times[2] = {{treeTime, 0}, {treeTime, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot date " + path);
}

// Ten top folders of ten folders each; every tenth file is larger on the server.
void buildTree(const std::string& local, const std::string& remote) {
    int folder = 0;
    for (int top = 0; top < 10; ++top)
        for (int sub = 0; sub < 10; ++sub, ++folder) {
            // Sub 0 stands for the top folder itself, giving /t3 and then /t3/s1 to /t3/s9. It has
            // to come first, as mkdir does not create missing parents.
            std::string relative = "/t" + std::to_string(top);
            if (sub > 0)
                relative += "/s" + std::to_string(sub);
            for (const std::string& root : {local, remote})
                if (::mkdir((root + relative).c_str(), 0700) != 0)
                    throw std::runtime_error("cannot create " + root + relative);
            for (int file = 0; file < filesPerFolder; ++file) {
                // Files 0, 10, … 90 are one byte larger on the server: 10 of the 99 in a folder,
                // 1,000 in the whole tree.
                const std::string name = relative + "/f" + std::to_string(file) + ".dat";
                makeFile(local + name, 64);
                makeFile(remote + name, file % 10 == 0 ? 65 : 64);
            }
        }
    // Ties the loop bounds above to the constant from which main works out the entry count it
    // prints.
    if (folder != folders)
        throw std::logic_error("tree shape");
}

struct ToolRun {
    double seconds;
    long peakKiB; // of the tool's own process
    // Standard output and standard error together, in the order written.
    std::string output;
};

// The process's peak resident size so far; 0 once it is gone. Read while it
// runs: a spawned child's rusage would count this process's memory, which it
// shares until it executes the tool.
long peakResidentKiB(pid_t pid) {
    // The file is missing once the process has been reaped. One that has ended but is not yet
    // reaped has no VmHWM line, which also gives 0; the caller keeps the maximum, so neither
    // lowers its peak.
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// Runs the tool with its output in a file, watching its peak memory.
ToolRun runTool(const std::vector<std::string>& argv, const std::string& outputPath) {
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn. The cast
    // is there for the spawn's parameter type, and the null marks the end of the list.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With empty input the tool cannot wait for someone to type. The actions run in the order
    // added: output must already lead to the file when standard error is made a duplicate of it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawnp returns the error number instead of setting errno, so that value goes to
    // strerror.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    long peak = 0;
    for (;;) {
        // WNOHANG gives 0 while the tool runs, which leaves time to sample its memory about every
        // 5 ms. The end may be noticed that much late, a small addition to the measured time. The
        // sampled value is a high-water mark, so only growth after the last sample is missed.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            throw std::runtime_error("waitpid");
        peak = std::max(peak, peakResidentKiB(pid));
        ::usleep(5000);
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string output = readTextFile(outputPath);
    // A tool killed by a signal counts as failed too. Its output was read first so that the error
    // can quote it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + output);
    return {took, peak, output};
}

// Counts newlines, so a last line without one is not included.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One server seen from both sides. The connection and folder must lead to the same tree as the
// lftp command, or the two times would not be comparable.
struct Peer {
    std::string protocol;
    Connection connection;
    RemotePath folder;
    std::vector<std::string> lftp; // the whole command line
};

// The times start at infinity so that the first round's result replaces them through std::min.
struct Measured {
    std::string protocol;
    double capture = std::numeric_limits<double>::infinity();
    double lftp = std::numeric_limits<double>::infinity();
    std::size_t differing = 0;
    std::size_t nodes = 0;
    std::size_t lftpLines = 0;
    long lftpPeakKiB = 0;
};

// Best of rounds, alternating which of the two goes first.
Measured measure(const Peer& peer, const std::string& local, const std::string& output,
                 int rounds) {
    Measured row{peer.protocol};
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs the capture and then lftp, round 1 lftp and then the capture, so
            // neither profits each time from file caches the other has warmed. Both run once in
            // each round.
            if ((turn + round) % 2 == 0) {
                row.capture = std::min(
                    row.capture, seconds([&] {
                        auto token = CancellationToken::make();
                        const SyncReview review = SyncReview::capture(
                            local, peer.folder, peer.connection, false, true, *token);
                        // The counts are overwritten in each round, so the last capture's remain;
                        // only the time is a best value. Counting happens inside the timed block,
                        // after the capture.
                        row.nodes = review.entries.size();
                        row.differing = static_cast<std::size_t>(std::count_if(
                            review.entries.begin(), review.entries.end(), [](const auto& entry) {
                                return entry.node.difference ==
                                       DirectoryComparison::Difference::size;
                            }));
                    }));
            } else {
                const ToolRun run = runTool(peer.lftp, output);
                row.lftp = std::min(row.lftp, run.seconds);
                row.lftpLines = lineCount(run.output);
                // Time keeps the smallest round but memory the largest, so the two figures may
                // come from different rounds.
                row.lftpPeakKiB = std::max(row.lftpPeakKiB, run.peakKiB);
            }
        }
    return row;
}

// Without arguments there are 3 rounds. Text that is not a number becomes 0 in atoi and is refused
// with the usage line, as are 0, negative values and extra arguments.
int parseRounds(int argc, char** argv) {
    if (argc == 1)
        return 3;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0 && std::atoi(argv[2]) > 0)
        return std::atoi(argv[2]);
    throw std::invalid_argument("usage: compare [--rounds R]");
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int rounds = parseRounds(argc, argv);
        ScopedEnvironment environment;
        // Without the agent's socket, ssh cannot use keys from the session of whoever runs this.
        environment.unset("SSH_AUTH_SOCK");
        TemporaryFolder scratch;
        // lftp reads no user settings of whoever runs this.
        environment.set("HOME", scratch.path());

        OpenSshServer openSsh;
        ProftpdServer proftpd;
        const std::string local = scratch.file("local");
        // Each server has its own root, so each gets a local counterpart. Only the two top folders
        // are made here; buildTree expects them to exist.
        for (const std::string& tree : {local, local + "-ftp"})
            if (::mkdir(tree.c_str(), 0700) != 0)
                throw std::runtime_error("cannot create " + tree);
        std::printf("Building a %d-entry tree on this computer and both servers…\n",
                    folders + folders * filesPerFolder);
        buildTree(local, openSsh.root());
        buildTree(local + "-ftp", proftpd.root());
        // Output to a pipe or file is buffered, so the message would otherwise appear only after
        // the long measurements.
        std::fflush(stdout);

        const SshKey& key = testClientKey();
        const std::string knownHosts = scratch.file("known_hosts");
        // Written before the ssh command is used: with strict checking, ssh refuses a host whose
        // key is not listed.
        writeTextFile(knownHosts, openSsh.knownHosts() + "\n");
        // This text is placed between double quotes inside the lftp command, so it must not
        // contain any itself.
        const std::string ssh = "ssh -a -x -i " + key.privatePath +
                                " -o UserKnownHostsFile=" + knownHosts +
                                " -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes";
        // Limits the retries, so that a failing connection ends the run with an error instead of
        // stretching the measured time.
        const std::string settings = "set cmd:interactive no; set net:max-retries 1; ";
        // SFTP comes first and FTP second, an order the memory line at the end relies on. The
        // comma after the SFTP user gives lftp an empty password, so it does not ask for one. The
        // dry run prints what it would transfer and leaves the local tree unchanged for the next
        // round.
        const std::vector<Peer> peers{
            {"SFTP",
             bench::sftpKeyConnection(openSsh, key),
             RemotePath::absolute(openSsh.remotePath("")),
             {"lftp", "-c",
              settings + "set sftp:connect-program \"" + ssh + "\"; open -u " +
                  openSsh.account().user + ", -p " + std::to_string(openSsh.port()) +
                  " sftp://127.0.0.1; mirror --dry-run " + openSsh.remotePath("") + " " + local}},
            {"FTP",
             Connection(TransferProtocol::ftp, proftpd.host, proftpd.port(), proftpd.account().user,
                        proftpd.account().password, true, std::nullopt, false,
                        FTPFilenameEncoding::automatic),
             RemotePath::absolute(proftpd.remotePath("")),
             {"lftp", "-c",
              settings + "set ftp:ssl-allow no; open -u " + proftpd.account().user + "," +
                  proftpd.account().password + " -p " + std::to_string(proftpd.port()) +
                  " ftp://127.0.0.1; mirror --dry-run " + proftpd.remotePath("") + " " + local +
                  "-ftp"}},
        };

        std::vector<Measured> rows;
        for (const Peer& peer : peers) {
            // Must name the same local tree as the target in that peer's lftp command.
            const std::string tree = peer.protocol == "FTP" ? local + "-ftp" : local;
            rows.push_back(measure(peer, tree, scratch.file("lftp.out"), rounds));
        }

        std::printf("\n%-9s %10s %10s %8s %9s %14s %11s\n", "protocol", "Tervalane", "lftp",
                    "ratio", "nodes", "differing", "lftp lines");
        // A capture of 1.50 s against 2.00 s for lftp prints 0.75; below 1 the capture was faster.
        for (const Measured& row : rows)
            std::printf("%-9s %9.2fs %9.2fs %8.2f %9zu %14zu %11zu\n", row.protocol.c_str(),
                        row.capture, row.lftp, row.capture / row.lftp, row.nodes, row.differing,
                        row.lftpLines);
        rusage usage{};
        // Covers this process from its start, including the building of the trees, but no child
        // processes. Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\nBest of %d rounds. Ratios are Tervalane's time over lftp's (1.00 or less: "
                    "as fast). One signed-in connection serves every folder listing.\n",
                    rounds);
        std::printf("Peak memory: this process %.1f MiB; lftp %.1f MiB (SFTP, its ssh not "
                    "counted), %.1f MiB (FTP).\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0,
                    static_cast<double>(rows[0].lftpPeakKiB) / 1024.0,
                    static_cast<double>(rows[1].lftpPeakKiB) / 1024.0);
        return 0;
    } catch (const std::exception& error) {
        // Failures from the setup, the servers or a tool arrive here as exceptions. By then the
        // objects of the try block have been destroyed, so their cleanup has run before the exit.
        std::fprintf(stderr, "compare: %s\n", error.what());
        return 1;
    }
}
