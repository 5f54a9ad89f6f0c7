/*
 * Captures local folders against a scripted FTP server and checks what a finished review says, or
 * which error ends a refused one. A test lays out temporary folders, starts the server, then calls
 * captured or, where it needs its own cancellation token, SyncReview::capture itself. Two tests
 * run the capture on a second thread: the server holds one listing, waitUntilHeld confirms it, the
 * test swaps a folder or cancels, and the outcome is read after the join. The last test calls
 * localURL alone, without a server.
 */
#include "CaptureTesting.h"
#include "sync/LocalURL.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tervalane {
namespace {

using namespace capture_testing;
using tervalane::testing::ScriptedFtpServer;
using tervalane::testing::TemporaryFolder;
using tervalane::testing::TransferFault;
using Case = TervalaneError::Case;
using Lines = std::vector<std::string>;

Connection plainConnection(const ScriptedFtpServer& server) {
    return Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                      server.account().password, true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

SyncReview captured(const std::string& local, const ScriptedFtpServer& server,
                    bool recursive = true) {
    // Nothing cancels this token and it lives until the capture returns, so a failure seen through
    // this helper does not come from a cancellation.
    auto token = CancellationToken::make();
    return SyncReview::capture(local, RemotePath::root(), plainConnection(server), false, recursive,
                               *token);
}

void makeSocket(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than the buffer, so that a zero byte of the cleared
    // address still ends it. A failed ASSERT returns from this helper alone; the calling test goes
    // on.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    // Binding is what creates the socket's node in the folder. Closing the descriptor leaves that
    // node in place for the capture to find.
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket);
}

void waitUntilHeld(const ScriptedFtpServer& server) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server.held() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop also ends at the deadline, so this check tells a real hold from 30 seconds without
    // one.
    ASSERT_TRUE(server.held());
}

TEST(SyncReviewLocal, LinksFifosAndSocketsAreSingleNodesNeverFollowed) {
    const TemporaryFolder outside;
    // A capture that followed the link would meet this file; the three lines expected below leave
    // no room for it.
    makeFile(outside.file("private.txt"), 4);
    const TemporaryFolder local;
    ASSERT_EQ(::symlink(outside.path().c_str(), local.file("elsewhere").c_str()), 0);
    ASSERT_EQ(::mkfifo(local.file("pipe").c_str(), 0600), 0);
    makeSocket(local.file("sock"));
    const ScriptedFtpServer server;

    const SyncReview review = captured(local.path(), server);
    EXPECT_EQ(summaries(review),
              (Lines{"elsewhere Needs review", "pipe Needs review", "sock Needs review"}));
    EXPECT_EQ(review.entries[0].node.local->kind, EntryKind::symbolicLink);
    EXPECT_EQ(review.entries[1].node.local->kind, EntryKind::unknown);
    EXPECT_EQ(review.entries[2].node.local->kind, EntryKind::unknown);
    // The size is absent, not 0: a pipe has no length that could be compared with a file's.
    EXPECT_EQ(review.entries[1].node.local->size, std::nullopt);
    EXPECT_EQ(review.entries[0].localIdentity, FileIdentity::atPath(local.file("elsewhere")));
}

TEST(SyncReviewLocal, RefusesNamesItCannotCarry) {
    struct Trap {
        const char* what;
        std::string localName;
        Case error;
    };
    // 0xE9 opens a three-byte UTF-8 sequence but a plain "." follows it, and 0xFF occurs nowhere
    // in UTF-8. The second name also starts with a dot, so the check has to come before names are
    // left out as hidden.
    const Trap traps[] = {
        {"a local name that is not UTF-8", "caf\xE9.txt", Case::unsafeName},
        {"even one we would skip", ".tervalane-\xFF", Case::unsafeName},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.what);
        const TemporaryFolder local;
        makeFile(local.file(trap.localName), 1);
        const ScriptedFtpServer server;
        const TervalaneError error = failureOf([&] { captured(local.path(), server); });
        EXPECT_EQ(error.kind(), trap.error);
        EXPECT_EQ(error.description(), unsafeNameText);
    }
}

TEST(SyncReviewLocal, AFolderSwappedForALinkMidCaptureFailsIt) {
    const TemporaryFolder outside;
    makeFile(outside.file("private.txt"), 4);
    const TemporaryFolder local;
    const TemporaryFolder moved;
    // The server gets folders of the same two names below, so the recursive capture has a reason
    // to enter both on both sides.
    for (const std::string name : {"a", "sub"}) {
        makeFolder(local.file(name));
        makeFile(local.file(name + "/same.txt"), 2);
    }
    // The listing of the server's folder a is held while this computer's
    // folder sub, already listed as a folder, turns into a link.
    const ScriptedFtpServer server(
        ScriptedFtpServer::Options{.faults = {{"a", TransferFault::Kind::hold, 0}}});
    makeFolder(server.rootFile("a"));
    makeFolder(server.rootFile("sub"));

    std::optional<TervalaneError> failure;
    // The thread writes failure and this test reads it only after join, so the variable needs no
    // lock.
    std::thread capture([&] { failure = failureOf([&] { captured(local.path(), server); }); });
    waitUntilHeld(server);
    // The name has to be free before the link can take it. A rename cannot cross file systems, so
    // both temporary folders must lie on the same one.
    ASSERT_EQ(::rename(local.file("sub").c_str(), moved.file("sub").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), local.file("sub").c_str()), 0);
    server.release();
    capture.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Case::unsafeName);
}

TEST(SyncReviewLocal, CancellingADeepCaptureEndsItWithoutAReview) {
    const TemporaryFolder local;
    // Holding d20 of 40 nested levels stops the capture about halfway down, with folders still
    // open above and more to come below.
    const ScriptedFtpServer server(
        ScriptedFtpServer::Options{.faults = {{"d20", TransferFault::Kind::hold, 0}}});
    std::string path;
    for (int level = 1; level <= 40; ++level) {
        // The path grows by one level a round, "/d1", "/d1/d2" and so on, so each parent exists
        // before its child is made.
        path += "/d" + std::to_string(level);
        makeFolder(local.path() + path);
        makeFolder(server.root() + path);
    }
    auto token = CancellationToken::make();
    std::optional<TervalaneError> failure;
    std::thread capture([&] {
        failure = failureOf([&] {
            SyncReview::capture(local.path(), RemotePath::root(), plainConnection(server), false,
                                true, *token);
        });
    });
    waitUntilHeld(server);
    token->cancel();
    // Joining before the release is the point of the test: the listing is still held, so the
    // capture can end only if the cancellation interrupts its wait. Releasing first would let a
    // capture pass that looks at the token only between listings.
    capture.join();
    server.release();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Case::cancelled);
    EXPECT_EQ(failure->description(), "The operation was cancelled.");
}

TEST(SyncReviewLocal, ServerListingsDecideDatesAndNamesAsListed) {
    const std::string noon = "20260101120000";
    struct Listing {
        const char* what;
        std::string mlsd;
        Lines nodes;
        std::optional<std::string> failure;
    };
    // The first reply lists near.txt before far.txt while the review is expected in name order.
    // The other two must fail as a whole, not lose just the offending line.
    const Listing listings[] = {
        {"three fraction digits tolerate a millisecond",
         "type=file;size=3;modify=" + noon + ".123; near.txt\r\n" +
             "type=file;size=3;modify=" + noon + ".123; far.txt\r\n",
         {"far.txt Different dates", "near.txt Metadata matches"},
         std::nullopt},
        {"a name listed twice",
         "type=file;size=3;modify=" + noon + "; near.txt\r\n" + "type=file;size=3;modify=" + noon +
             "; near.txt\r\n",
         {},
         "The directory listing could not be interpreted safely."},
        {"a control character in a name",
         "type=file;size=3;modify=" + noon + "; bad\x01name\r\n",
         {},
         unsafeNameText},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.what);
        const TemporaryFolder local;
        // Against the listed .123 s, near.txt is 0.5 ms later and within the millisecond, while
        // far.txt at .1245 s is 1.5 ms later and outside it. This needs fixtureTime to be the same
        // second as noon.
        makeFile(local.file("near.txt"), 3, fixtureTime, 123'500'000);
        makeFile(local.file("far.txt"), 3, fixtureTime, 124'500'000);
        const ScriptedFtpServer server(
            ScriptedFtpServer::Options{.listings = {{"MLSD", listing.mlsd}}});
        if (listing.failure) {
            EXPECT_EQ(failureOf([&] { captured(local.path(), server, false); }).description(),
                      *listing.failure);
        } else {
            const SyncReview review = captured(local.path(), server, false);
            EXPECT_EQ(summaries(review), listing.nodes);
            // Three fraction digits in the listing give a precision of 0.001 s; entry 0 is
            // far.txt.
            EXPECT_EQ(review.entries[0].node.remote->modifiedPrecision, 0.001);
        }
    }
}

TEST(SyncReviewLocal, ARootBelowALinkedFolderIsCompared) {
    const TemporaryFolder home;
    makeFolder(home.file("real"));
    makeFolder(home.file("real/root"));
    makeFile(home.file("real/root/mine.txt"), 1);
    ASSERT_EQ(::symlink(home.file("real").c_str(), home.file("linked").c_str()), 0);
    const ScriptedFtpServer server;

    const SyncReview review = captured(home.file("linked/root"), server);
    EXPECT_EQ(summaries(review), (Lines{"mine.txt Only on this computer"}));
    // The review keeps the root as it was given, through the link, and does not replace it with
    // the resolved real/root.
    EXPECT_EQ(review.local, home.file("linked/root"));
}

TEST(LocalURL, StaysBelowTheRootAndOffLinksInsideIt) {
    const TemporaryFolder home;
    makeFolder(home.file("real"));
    makeFolder(home.file("real/root"));
    makeFolder(home.file("real/root/folder"));
    ASSERT_EQ(::symlink(home.file("real").c_str(), home.file("linked").c_str()), 0);
    // The link's target lies below the same root, so the refusals expected below are for passing a
    // link at all, not for leaving the root.
    ASSERT_EQ(::symlink(home.file("real/root/folder").c_str(), home.file("real/root/link").c_str()),
              0);
    const std::string root = home.file("real/root");
    // This local name hides the Case alias from the top of the file, which is why the error kind
    // is spelled out in full in the handler.
    struct Case {
        const char* what;
        std::string root;
        std::vector<std::string> path;
        std::optional<std::string> result;
    };
    // Components that do not exist yet are accepted, as "missing/deeper" shows. A link above the
    // root is accepted too and stays in the result unresolved.
    const Case cases[] = {
        {"the root itself, standardized", root + "//./", {}, root},
        {"a path inside", root, {"folder", "missing", "deeper"}, root + "/folder/missing/deeper"},
        {"a root below a linked folder",
         home.file("linked/root"),
         {"folder"},
         home.file("linked/root/folder")},
        {"a link inside the root", root, {"link"}, std::nullopt},
        {"a path through a link inside the root", root, {"link", "x"}, std::nullopt},
        {"a relative root", "relative", {"folder"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Both ways of going wrong are caught: a path that should be refused but returns a
            // value differs from nullopt here, and a path refused by mistake fails the first check
            // in the handler.
            EXPECT_EQ(localURL(RemotePath(c.path), c.root), c.result);
        } catch (const TervalaneError& error) {
            EXPECT_EQ(c.result, std::nullopt);
            EXPECT_EQ(error.kind(), TervalaneError::Case::unsafeName);
        }
    }
}

} // namespace
} // namespace tervalane
