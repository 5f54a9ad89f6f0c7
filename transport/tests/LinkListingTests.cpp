/*
 * Lists a server folder that holds awkwardly named links through CurlTransport and checks which
 * names, kinds and deletions result. SetUp starts one of two servers, fills its root with the
 * links, a plain file and a folder, and points `server` and `connection` at whichever it started,
 * so the same test bodies run against both. The tests take an entry from a listing, act on it, and
 * compare the result with the disk. The last test stands apart with its own server, because the
 * link's name stays uncertain there.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace tervalane {
namespace {

using namespace transport_testing;
namespace fs = std::filesystem;
using Case = TervalaneError::Case;

// Links whose names or targets hold " -> ", as anyone with write access to a
// shared folder can make them.
struct Link {
    const char* name;
    const char* target;
};
// No fixed choice of arrow reads these rows. In a line of the form name, arrow, target, `two ->
// arrows -> here` pointing to `folder` must be split at the last arrow, but `three` pointing to `x
// -> y -> z -> end` at the first.
constexpr Link links[] = {
    {"arrow-target", "\"a -> b\""},           {"name -> with arrow", "plain.txt"},
    {"two -> arrows -> here", "folder"},      {"three", "x -> y -> z -> end"},
    {"\"quoted -> name\"", "missing target"},
};

enum class LinkServer { openSsh, listOnlyFtp };

// GoogleTest builds test names from this text, so it must stay free of spaces and punctuation and
// differ for each server.
std::string nameOf(const ::testing::TestParamInfo<LinkServer>& info) {
    return info.param == LinkServer::openSsh ? "OpenSSH" : "ListOnlyFTP";
}

// GoogleTest makes a new fixture object for each test, so SetUp runs again and a link deleted by
// one test is put back for the next.
class LinksInListings : public ::testing::TestWithParam<LinkServer> {
protected:
    void SetUp() override {
        if (GetParam() == LinkServer::openSsh) {
            sshd.emplace(testing::Server::openSsh);
            server = &sshd->server();
            connection = &sshd->connection();
        } else {
            testing::ScriptedFtpServer::Options options;
            // Refusing MLSD leaves LIST, where a link's name and target share one line of text.
            options.replies = {{"MLSD", "500 Unknown command."}};
            // The server has to exist before the next line can ask it for its port. `emplace`
            // returns a reference to the object inside the optional, so `server` stays valid until
            // `ftp` is reset or destroyed.
            server = &ftp.emplace(options);
            connection = &ftpSite.emplace(ftpConnection(*ftp, TransferProtocol::ftp, ftp->port()));
        }
        testing::writeTextFile(server->rootFile("plain.txt"), "plain");
        fs::create_directory(server->rootFile("folder"));
        // A symbolic link stores its target as plain text and the target need not exist, so
        // `missing target` and the arrow targets can be created as they are.
        for (const Link& link : links)
            fs::create_symlink(link.target, server->rootFile(link.name));
    }

    RemotePath folder() const { return remote(*server, ""); }
    std::vector<RemoteEntry> list() { return transport.list(folder(), *connection, *token); }

    // The result points into `entries`, or is null when no name matches. Callers must keep the
    // vector in a named variable for as long as they use the pointer; passing `list()` directly
    // would leave it dangling.
    static const RemoteEntry* find(const std::vector<RemoteEntry>& entries,
                                   const std::string& name) {
        const auto found =
            std::find_if(entries.begin(), entries.end(),
                         [&](const RemoteEntry& entry) { return entry.name() == name; });
        return found == entries.end() ? nullptr : &*found;
    }

    // One of `sshd` and `ftp` is filled per test, and the raw pointers below own nothing. Members
    // are destroyed in reverse order, so the transport goes before the servers it talks to.
    std::optional<testing::ServerConnection> sshd;
    std::optional<testing::ScriptedFtpServer> ftp;
    std::optional<Connection> ftpSite;
    const testing::LoopbackServer* server = nullptr;
    const Connection* connection = nullptr;
    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_P(LinksInListings, AFolderWithArrowsInLinksListsFully) {
    const std::vector<RemoteEntry> entries = list();
    // Five links plus `plain.txt` and `folder` make seven, so a dropped line or an extra entry
    // shows here even if the lookups below succeed.
    ASSERT_EQ(entries.size(), std::size(links) + 2);
    for (const Link& link : links) {
        const RemoteEntry* listed = find(entries, link.name);
        ASSERT_NE(listed, nullptr) << link.name;
        EXPECT_EQ(listed->kind(), EntryKind::symbolicLink) << link.name;
        // A name that was settled leaves the flag unset, which is not the same as false.
        EXPECT_EQ(listed->uncertainName, std::nullopt) << link.name;
    }
    const RemoteEntry* plain = find(entries, "plain.txt");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind(), EntryKind::file);
    EXPECT_EQ(plain->size(), 5);
    const RemoteEntry* folder = find(entries, "folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->kind(), EntryKind::directory);
}

TEST_P(LinksInListings, DeletingALinkNamedWithAnArrowRemovesExactlyThatLink) {
    const std::vector<RemoteEntry> before = list();
    const RemoteEntry* doomed = find(before, "name -> with arrow");
    ASSERT_NE(doomed, nullptr);
    transport.perform(CurlTransport::FileAction::remove(doomed->pathIn(folder()), false),
                      *connection, *token);

    // `is_symlink` looks at the link itself. A check that follows links would report on
    // `plain.txt` instead.
    EXPECT_FALSE(fs::is_symlink(server->rootFile("name -> with arrow")));
    EXPECT_EQ(testing::readTextFile(server->rootFile("plain.txt")), "plain") << "its target stays";
    const std::vector<RemoteEntry> after = list();
    EXPECT_EQ(after.size(), before.size() - 1);
    // Both sides are booleans: an entry must be gone exactly when it is the deleted one. This
    // catches a wrong entry vanishing as well as the right one staying.
    for (const RemoteEntry& entry : before)
        EXPECT_EQ(find(after, entry.name()) == nullptr, entry.name() == "name -> with arrow")
            << entry.name();
}

// proftpd's SFTP reports a relative link's target as an absolute path, a byte
// longer than the link's size, so a link line with two arrows stays
// uncertain: listed, under a name no other entry holds, but not acted on.
TEST(UncertainLinkNames, AreListedButNotActedOn) {
    const testing::ServerConnection site(testing::Server::proftpdSftp);
    testing::writeTextFile(site.server().rootFile("name"), "plain");
    // Cut at the first arrow, this link would be called `name`, which the plain file already
    // holds.
    fs::create_symlink("name", site.server().rootFile("name -> with arrow"));
    CurlTransport transport;
    const std::vector<RemoteEntry> entries =
        transport.list(site.parent(), site.connection(), *CancellationToken::make());

    ASSERT_EQ(entries.size(), 2u);
    // The search goes by kind because the name is what is in doubt.
    const auto link = std::find_if(entries.begin(), entries.end(), [](const RemoteEntry& entry) {
        return entry.kind() == EntryKind::symbolicLink;
    });
    ASSERT_NE(link, entries.end());
    EXPECT_EQ(link->name(), "name -> with arrow");
    EXPECT_EQ(link->uncertainName, true);
    // The listed name happens to be right, yet the flag alone makes `pathIn` refuse, so no path
    // for an action can be built from it.
    EXPECT_EQ(testing::thrownCase([&] { link->pathIn(site.parent()); }), Case::unsafeName);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinksInListings,
                         ::testing::Values(LinkServer::openSsh, LinkServer::listOnlyFtp), nameOf);

} // namespace
} // namespace tervalane
