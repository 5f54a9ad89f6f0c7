/*
 * Runs transport operations against live FTP, FTPS and SFTP servers and counts sign-ins, to pin
 * down when the session kept on a CancellationToken is reused and when it is replaced. The counts
 * are compared as differences, since a server's counter runs on through a test, and table rows
 * take a new token because the token carries the session. Helpers read Linux's /proc to find
 * server processes and open connections, which lets tests kill, freeze or watch them.
 * MixedOperations supplies a long run of operations that build on one another.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "testing/ManualMainThread.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScriptedFtpServer.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::readTextFile;
using testing::thrownCase;
using testing::writeTextFile;
using Case = TervalaneError::Case;

// The search resumes one position after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Both fields stay text: the state is a single letter, such as Z for a zombie, and the parent's
// pid serves as a map key and is compared with this process's pid.
struct ProcessState {
    std::string state; // empty once the process is gone
    std::string parent;
};

// The name in parentheses may itself contain spaces or ')', so parsing starts two characters after
// the last ')'. A line "42 (a) b) S 7" gives state S and parent 7. A process can end at any
// moment; its file then cannot be read and both fields come back empty.
ProcessState processState(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return {};
    // pid (name) state ppid ...
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    ProcessState found;
    fields >> found.state >> found.parent;
    return found;
}

// The processes this test process started, directly or not, that run
// `program`: the servers' listeners and their per-connection sessions.
std::vector<std::string> serverProcesses(const std::string& program) {
    // Holds the parent of every process seen, not just of those running `program`, because the way
    // up to this process may lead through others.
    std::map<std::string, std::string> parents;
    std::vector<std::string> running;
    DIR* processes = opendir("/proc");
    if (!processes)
        return {};
    while (const dirent* entry = readdir(processes)) {
        const std::string pid = entry->d_name;
        // /proc also has entries such as "self" and "net"; names made of digits alone are
        // processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        parents[pid] = processState(pid).parent;
        // readlink writes no terminator, so the zeroed buffer, filled to one byte less than its
        // size, provides it. The call fails for a process that has gone or may not be inspected,
        // and that process is then left out.
        char exe[256] = {};
        if (readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
            std::string(exe).ends_with("/" + program))
            running.push_back(pid);
    }
    closedir(processes);
    const std::string self = std::to_string(getpid());
    std::vector<std::string> ours;
    for (const std::string& pid : running) {
        // Climbs from parent to parent until it meets this process, an unknown pid or the limit of
        // eight steps. If this process is 100, a listener 200 and its session 300, the session
        // starts at 200, reaches 100 and is kept. The limit also ends the climb should a table
        // gathered while processes come and go contain a loop.
        std::string up = parents[pid];
        for (int depth = 0; depth < 8 && !up.empty() && up != self; ++depth)
            up = parents.count(up) ? parents[up] : "";
        if (up == self)
            ours.push_back(pid);
    }
    return ours;
}

// proftpd runs one process per connection: killing them ends every
// connection the server holds, as a server that drops idle clients does.
// Returns once they are gone.
void dropConnections() {
    const std::vector<std::string> sessions = serverProcesses("proftpd");
    // ASSERT_ macros need a function returning void, and a failure leaves just this function: the
    // calling test carries on.
    ASSERT_FALSE(sessions.empty());
    for (const std::string& pid : sessions)
        kill(std::stoi(pid), SIGKILL);
    // A killed child stays in /proc as a zombie until its parent collects it, so "Z" counts as
    // gone; waiting for the entry to disappear could take forever.
    for (const std::string& pid : sessions)
        while (processState(pid).state != "Z" && !processState(pid).state.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// This process's open TCP connections to a loopback port.
int connectionsTo(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the line of column headings. This table holds IPv4 sockets; IPv6 ones are listed in
    // /proc/net/tcp6.
    std::getline(table, line);
    int count = 0;
    char remote[16];
    // The table writes ports as four hexadecimal digits, so port 2222 is looked up as ":08AE".
    // Matching the peer column finds the client's end, since the server's end has that port in its
    // local column, and state 01 means established.
    std::snprintf(remote, sizeof remote, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer.ends_with(remote) && state == "01")
            ++count;
    }
    return count;
}

// Fifty operations of every kind in turn on one token, each checked.
class MixedOperations {
public:
    // Names begin with the stem, so runs on one server stay apart.
    MixedOperations(const testing::LoopbackServer& server, const Connection& site,
                    CancellationToken& token, std::string stem)
        : server_(server), site_(site), token_(token), stem_(std::move(stem)),
          served_(patternedBytes(20000, 7)) {
        // Put straight into the server's folder, so the first operations have a file to find
        // without an upload before them.
        writeTextFile(server.rootFile("served.bin"), served_);
    }

    // Operation i runs kinds[i % 10], and some kinds use what earlier ones left, so the order of
    // the array matters. Operation 13 uploads up13, operation 16 renames the file from i - 3 to
    // moved16, and operation 17 removes the file from i - 1, again moved16. Adding or moving a
    // kind means adjusting these offsets.
    void run(int count) {
        const std::function<void(int)> kinds[] = {
            [&](int) {
                // Earlier operations and other runs leave entries in the same folder, so the
                // listing is searched and not compared as a whole.
                bool found = false;
                for (const RemoteEntry& entry : transport_.list(path(""), site_, token_))
                    found = found || entry.name() == "served.bin";
                EXPECT_TRUE(found);
            },
            [&](int) {
                EXPECT_EQ(transport_.inspect(path("served.bin"), site_, token_).size, 20000);
            },
            [&](int i) {
                LocalFile file(local_, "received-" + std::to_string(i));
                transport_.download(path("served.bin"), site_, 20000, file.fd(), 0, token_);
                EXPECT_EQ(file.contents(), served_);
            },
            [&](int i) {
                LocalFile file(local_, "sent", served_.substr(0, 3000));
                transport_.upload(path(name("up", i)), site_, file.fd(), 3000, token_);
                EXPECT_EQ(readTextFile(server_.rootFile(name("up", i))), served_.substr(0, 3000));
            },
            [&](int) {
                LocalFile file(local_, "same", served_);
                transport_.compareContents(path("served.bin"), site_, file.fd(), 20000, token_);
            },
            [&](int i) {
                transport_.perform(CurlTransport::FileAction::createDirectory(path(name("dir", i))),
                                   site_, token_);
                EXPECT_EQ(access(server_.rootFile(name("dir", i)).c_str(), F_OK), 0);
            },
            [&](int i) {
                transport_.perform(CurlTransport::FileAction::rename(path(name("up", i - 3)),
                                                                     path(name("moved", i))),
                                   site_, token_);
                EXPECT_EQ(access(server_.rootFile(name("moved", i)).c_str(), F_OK), 0);
            },
            [&](int i) {
                transport_.perform(
                    CurlTransport::FileAction::remove(path(name("moved", i - 1)), false), site_,
                    token_);
                EXPECT_NE(access(server_.rootFile(name("moved", i - 1)).c_str(), F_OK), 0);
            },
            [&](int) { EXPECT_EQ(transport_.loginDirectory(site_, token_), path("")); },
            [&](int i) {
                // The server starts with the first 5000 bytes and the local file has all 20,000,
                // so the result matches only if the remaining 15,000 are added at the right place.
                writeTextFile(server_.rootFile(name("appended", i)), served_.substr(0, 5000));
                LocalFile file(local_, "whole", served_);
                transport_.appendUpload(path(name("appended", i)), site_, file.fd(), 20000, 5000,
                                        token_);
                EXPECT_EQ(readTextFile(server_.rootFile(name("appended", i))), served_);
            },
        };
        const int kindCount = static_cast<int>(std::size(kinds));
        for (int i = 0; i < count; ++i) {
            // A failure is recorded and the loop goes on. This also covers kinds without an EXPECT
            // of their own, and the index tells which kind failed.
            try {
                kinds[i % kindCount](i);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "operation " << i << ": " << error.what();
            }
        }
    }

private:
    std::string name(const std::string& kind, int i) const {
        return stem_ + kind + std::to_string(i);
    }
    RemotePath path(const std::string& relative) const { return remote(server_, relative); }

    // Server, site and token are references, so they must outlive this object; the scratch folder
    // and the transport are its own.
    const testing::LoopbackServer& server_;
    const Connection& site_;
    CancellationToken& token_;
    const std::string stem_;
    const std::string served_;
    testing::TemporaryFolder local_;
    CurlTransport transport_;
};

// A single proftpd serves FTP, FTP with TLS and SFTP for a whole test, on separate ports for FTP
// and SFTP. gtest builds a new fixture for each test, so no session or count carries over between
// tests.
class SessionReuse : public ::testing::Test {
protected:
    Connection ftp(TransferProtocol transport = TransferProtocol::ftp,
                   FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) const {
        return ftpConnection(proftpd, transport, proftpd.port(), encoding);
    }
    Connection sftpPassword() const {
        return sftpConnection(proftpd, proftpd.sftpPort(), proftpd.sftpHostKey().fingerprint);
    }
    // Takes over the protocol, address, SSH credentials, FTP mode and encoding from `site`, so a
    // row tries another account at the same destination.
    static Connection withAccount(const Connection& site, const std::string& user,
                                  const std::string& password) {
        return Connection(site.transport(), site.host(), site.port(), user, password, true,
                          site.ssh(), site.activeFTP(), site.filenameEncoding());
    }
    // A listing needs a signed-in session, so doing it twice on one token shows whether the first
    // session was kept.
    void listRoot(const Connection& site, CancellationToken& token) const {
        transport.list(remote(proftpd, ""), site, token);
    }

    TrustTestCertificates trust;
    testing::ProftpdServer proftpd;
    testing::TemporaryFolder local;
    CurlTransport transport;
};

TEST_F(SessionReuse, FiftyOperationsOnOneTokenShareOneSignIn) {
    testing::OpenSshServer openSsh;
    const testing::SshKey& key = testing::testClientKey();
    const Connection byKey(TransferProtocol::sftp, openSsh.host, openSsh.port(),
                           openSsh.account().user, "", false,
                           SSHCredentials(openSsh.hostKey().fingerprint,
                                          std::make_shared<SSHKeyFile>(key.privatePath)),
                           false, FTPFilenameEncoding::automatic);
    struct Row {
        const char* why;
        const testing::LoopbackServer& server;
        Connection site;
        const char* stem;
        // Expected sign-ins over the whole run, the first included. Uploads happen where i % 10 is
        // 3 or 9, ten times in fifty operations, and the last, at i = 49, has nothing after it.
        // With TLS that makes 1 + 9 = 10.
        size_t signIns;
    };
    // FTP with TLS signs in again for the first data connection after each
    // upload, which spends the TLS ticket data connections resume: the
    // fifty operations hold ten uploads, nine of them followed by one.
    const Row rows[] = {
        {"OpenSSH, key", openSsh, byKey, "ssh-", 1},
        {"proftpd SFTP, password", proftpd, sftpPassword(), "sftp-", 1},
        {"FTP", proftpd, ftp(), "ftp-", 1},
        {"FTP with TLS", proftpd, ftp(TransferProtocol::explicitFTPS), "tls-", 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Three of the rows share one proftpd, so its counter already includes the rows before.
        const size_t before = row.server.signIns();
        auto token = CancellationToken::make();
        MixedOperations(row.server, row.site, *token, row.stem).run(50);
        EXPECT_EQ(row.server.signIns() - before, row.signIns) << row.server.log();
    }
}

// Whatever decides whom the session signed in to, as whom and how, signs in
// anew; a refused sign-in is never covered by the session kept before it.
TEST_F(SessionReuse, AnyChangedSettingSignsInAnew) {
    const Connection plain = ftp();
    const Connection sftp = sftpPassword();
    const std::string otherPin = testing::testClientKey().fingerprint;
    struct Row {
        const char* why;
        // `first` refers to the locals above, while `then` is a value because rows build it in
        // place.
        const Connection& first;
        Connection then;
        std::optional<Case> fails; // otherwise it succeeds, signing in anew or not
        bool anew = true;
    };
    const Row rows[] = {
        {"FTP: the same again", plain, plain, std::nullopt, false},
        {"FTP: wrong password", plain, withAccount(plain, proftpd.account().user, "wrong"),
         Case::network},
        {"FTP: another user", plain, withAccount(plain, "other", proftpd.account().password),
         Case::network},
        {"FTP: with TLS", plain, ftp(TransferProtocol::explicitFTPS), std::nullopt},
        {"FTP: active mode", plain,
         Connection(TransferProtocol::ftp, proftpd.host, proftpd.port(), proftpd.account().user,
                    proftpd.account().password, true, std::nullopt, true,
                    FTPFilenameEncoding::automatic),
         std::nullopt},
        {"FTP: another filename encoding", plain,
         ftp(TransferProtocol::ftp, FTPFilenameEncoding::latin1), std::nullopt},
        {"SFTP: the same again", sftp, sftp, std::nullopt, false},
        {"SFTP: wrong password", sftp, withAccount(sftp, proftpd.account().user, "wrong"),
         Case::network},
        {"SFTP: another user", sftp, withAccount(sftp, "other", proftpd.account().password),
         Case::network},
        {"SFTP: another pinned key", sftp,
         Connection(TransferProtocol::sftp, proftpd.host, proftpd.sftpPort(),
                    proftpd.account().user, proftpd.account().password, false,
                    SSHCredentials(otherPin), false, FTPFilenameEncoding::automatic),
         Case::sshHostKeyMismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        auto token = CancellationToken::make();
        // Puts a session on the token before the changed settings are tried. The count is taken
        // after it, so this sign-in is not part of the difference.
        listRoot(row.first, *token);
        const size_t before = proftpd.signIns();
        if (row.fails) {
            EXPECT_EQ(thrownCase([&] { listRoot(row.then, *token); }), *row.fails) << proftpd.log();
            // The kept session must not answer for the refused settings, and the refusal itself
            // must not count as a sign-in.
            EXPECT_EQ(proftpd.signIns(), before);
            // The refused account closed the old session: the first signs in again.
            listRoot(row.first, *token);
            EXPECT_EQ(proftpd.signIns(), before + 1);
        } else {
            listRoot(row.then, *token);
            EXPECT_EQ(proftpd.signIns(), before + (row.anew ? 1 : 0)) << proftpd.log();
        }
    }
}

TEST_F(SessionReuse, AConnectionTheServerDroppedIsReplacedOnce) {
    const Connection rows[] = {ftp(), ftp(TransferProtocol::explicitFTPS), sftpPassword()};
    for (const Connection& site : rows) {
        SCOPED_TRACE(site.transport().rawValue());
        auto token = CancellationToken::make();
        listRoot(site, *token);
        // Taken while the first session is still alive, so the replacement is the one sign-in that
        // may be added.
        const size_t before = proftpd.signIns();
        dropConnections();
        // Commands alone: an FTP-with-TLS session also takes a new one
        // for its next data connection.
        writeTextFile(proftpd.rootFile("after.txt"), "after the drop\n");
        // Fifteen is the length of the text with its newline. Two operations follow the drop but
        // one sign-in is allowed: the first gets a new connection and the second has to reuse it.
        EXPECT_EQ(transport.inspect(remote(proftpd, "after.txt"), site, *token).size, 15);
        EXPECT_EQ(transport.loginDirectory(site, *token), remote(proftpd, ""));
        EXPECT_EQ(proftpd.signIns(), before + 1) << proftpd.log();
    }
}

// 421 ends the session: the operation fails, and the next one signs in anew
// instead of talking to a closed connection.
TEST(SessionEnd, AReplyThatEndsTheSessionGivesTheNextOperationANewOne) {
    testing::ScriptedFtpServer::Options options;
    // The 421 answers the first SIZE; the second inspect of the same file gets its size, so the
    // failure can only be blamed on the ended session.
    options.replies = {{"SIZE", "421 Timeout, closing control connection.", 1}};
    testing::ScriptedFtpServer server(options);
    writeTextFile(server.rootFile("file.txt"), "twelve bytes");
    const Connection site = ftpConnection(server, TransferProtocol::ftp, server.port());
    auto token = CancellationToken::make();
    CurlTransport transport;
    // Signs in beforehand, so that the 421 meets an established session and not a sign-in in
    // progress.
    EXPECT_EQ(transport.loginDirectory(site, *token), remote(server, ""));
    EXPECT_EQ(thrownCase([&] { transport.inspect(remote(server, "file.txt"), site, *token); }),
              Case::network);
    EXPECT_EQ(transport.inspect(remote(server, "file.txt"), site, *token).size, 12);
    // One greeting belongs to the session that 421 ended and one to its replacement.
    EXPECT_EQ(occurrences(server.log(), "230 Signed in."), 2u) << server.log();
}

// A transfer that ends half-way leaves its connection in doubt: the next
// operation gets a new one and the right bytes.
TEST_F(SessionReuse, ATransferEndedHalfWayGivesTheNextOperationANewConnection) {
    const std::string served = patternedBytes(4 << 20, 9);
    writeTextFile(proftpd.rootFile("large.bin"), served);
    const Connection rows[] = {ftp(), sftpPassword()};
    for (const Connection& site : rows) {
        SCOPED_TRACE(site.transport().rawValue());
        const RemotePath large = remote(proftpd, "large.bin");

        // Cancelled: the session goes with the transfer.
        auto cancelled = CancellationToken::make(256 * 1024);
        listRoot(site, *cancelled);
        LocalFile partial(local, "partial");
        // download() blocks the test's thread, so the cancel has to come from another one.
        std::thread canceller([&] {
            while (cancelled->receivedBytes() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelled->cancel();
        });
        EXPECT_EQ(thrownCase([&] {
                      transport.download(large, site, 4 << 20, partial.fd(), 0, *cancelled);
                  }),
                  Case::cancelled);
        // The thread uses `cancelled` by reference, so it must end before that local does, and
        // destroying a std::thread that was never joined would terminate the program.
        canceller.join();
        // Zero means the token no longer keeps a session that a later operation could pick up.
        EXPECT_EQ(tvl_cancellation_holds_session(cancelled->record()), 0);

        // Stopped by the client: the server file is larger than announced.
        auto token = CancellationToken::make();
        // Signs in without a transfer, so the count taken next includes this session and the
        // single addition at the end is the replacement for the stopped download.
        EXPECT_EQ(transport.loginDirectory(site, *token), remote(proftpd, ""));
        const size_t before = proftpd.signIns();
        LocalFile shorter(local, "shorter");
        // Announces 1 MiB for a file of 4 MiB, so the download is given up while the server still
        // has data to send.
        EXPECT_EQ(
            thrownCase([&] { transport.download(large, site, 1 << 20, shorter.fd(), 0, *token); }),
            Case::changedSource);
        LocalFile whole(local, "whole");
        transport.download(large, site, 4 << 20, whole.fd(), 0, *token);
        // Bytes left over from the stopped transfer would show up here if its connection were used
        // again.
        EXPECT_EQ(whole.contents(), served);
        EXPECT_EQ(proftpd.signIns(), before + 1) << proftpd.log();
    }
}

// Closing a session waits for the server's answer. With the server frozen,
// the main thread lets go of its token at once and the connection closes
// later, once the server answers again.
TEST(SessionClose, ATokenLetGoOnTheMainThreadClosesItsSessionElsewhere) {
    testing::OpenSshServer openSsh;
    const Connection byKey(
        TransferProtocol::sftp, openSsh.host, openSsh.port(), openSsh.account().user, "", false,
        SSHCredentials(openSsh.hostKey().fingerprint,
                       std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
    auto token = CancellationToken::make();
    // The temporary CurlTransport is gone at the end of this statement, yet the connection stays
    // open, as the next check shows: the token keeps it, not the transport.
    CurlTransport().list(remote(openSsh, ""), byKey, *token);
    ASSERT_EQ(connectionsTo(openSsh.port()), 1);

    testing::ManualMainThread mainThread;
    const std::vector<std::string> server = serverProcesses("sshd");
    // SIGSTOP freezes the listener and its sessions without closing their sockets, so the
    // connection stays established but gets no answers.
    for (const std::string& pid : server)
        kill(std::stoi(pid), SIGSTOP);
    // A close carried out on this thread would hang here, because the server cannot answer before
    // the SIGCONT below.
    token.reset();
    // Not fatal on failure: leaving the test at this point would skip the SIGCONT and keep the
    // server frozen.
    EXPECT_EQ(connectionsTo(openSsh.port()), 1) << "the close still waits for the server";
    for (const std::string& pid : server)
        kill(std::stoi(pid), SIGCONT);
    // The close finishes elsewhere at a time the test cannot know, so the connection count is
    // checked repeatedly for up to 20 seconds.
    EXPECT_TRUE(mainThread.runUntil([&] { return connectionsTo(openSsh.port()) == 0; },
                                    std::chrono::seconds(20)));
}

} // namespace
} // namespace tervalane
