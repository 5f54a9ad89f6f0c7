/*
 * Checks over SFTP that a path beginning with "/~" reaches a folder really called "~" and is not
 * expanded to the sign-in folder. The fixture puts a file of the same name in both places, and the
 * test sends its transport operations to the literal one. Results are then read straight from the
 * server's disk, so a wrongly expanded path shows up as a changed or extra file in the home
 * folder.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "platform/Uuid.h"
#include "testing/ChildProcess.h"
#include "testing/ServerConnection.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::readTextFile;
using testing::Server;
using testing::writeTextFile;
namespace fs = std::filesystem;

// A folder named "~" at the server's root beside the sign-in folder, each
// holding a file of the same name with different contents. The server's
// root is the real "/" on OpenSSH, so the files carry a name of their own.
class TildeFolder : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const std::string home = site.server().root();
        // Finds where the client's "/~" lies on disk. If the server presents its root folder as
        // "/", that is a "~" inside the root folder; otherwise client paths are real paths and the
        // folder is "/~" itself.
        literal = site.server().remotePath("") == "/" ? home + "/~" : "/~";
        // Returns false when the folder already exists, and TearDown then leaves it in place.
        createdLiteral = fs::create_directory(literal);
        writeTextFile(literal + "/" + name, "the literal folder's file");
        writeTextFile(home + "/" + name, "the home folder's file");
    }
    void TearDown() override {
        // The error_code overloads keep cleanup from throwing when a file is absent, as the
        // uploaded one is after a successful run.
        std::error_code ignored;
        for (const std::string& file : {name, uploaded})
            fs::remove(literal + "/" + file, ignored);
        if (createdLiteral)
            fs::remove(literal, ignored); // only while empty
    }

    // Without a file name this yields the folder itself, with no trailing slash.
    RemotePath inTilde(const std::string& file = "") const {
        return RemotePath::absolute(file.empty() ? "/~" : "/~/" + file);
    }
    std::string homeFile(const std::string& file) const { return site.server().rootFile(file); }

    testing::ServerConnection site{GetParam()};
    const std::string name = "report-" + Uuid::random().text() + ".txt";
    const std::string uploaded = "uploaded-" + Uuid::random().text() + ".txt";
    std::string literal;
    bool createdLiteral = false;
    testing::TemporaryFolder local;
    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_P(TildeFolder, EveryOperationReachesTheLiteralPath) {
    const Connection& connection = site.connection();
    const std::string contents = "the literal folder's file";
    // The two texts differ in length, 25 bytes here against 22 in the home folder, so a listing or
    // inspection of the wrong file is caught by size alone.
    const auto size = static_cast<std::int64_t>(contents.size());

    const std::vector<RemoteEntry> entries = transport.list(inTilde(), connection, *token);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const RemoteEntry& entry) {
        return entry.name() == name && entry.size() == size;
    }));
    EXPECT_EQ(transport.inspect(inTilde(name), connection, *token).size, size);

    LocalFile copy(local, "copy.txt");
    transport.download(inTilde(name), connection, size, copy.fd(), 0, *token);
    EXPECT_EQ(copy.contents(), contents);
    // Success is silent: a mismatch would throw and fail the test. The next comparison proves that
    // the call does detect the other file's contents.
    transport.compareContents(inTilde(name), connection, copy.fd(), size, *token);
    LocalFile homeCopy(local, "home.txt", "the home folder's file");
    EXPECT_EQ(testing::thrownCase([&] {
                  transport.compareContents(inTilde(name), connection, homeCopy.fd(),
                                            homeCopy.size(), *token);
              }),
              TervalaneError::Case::changedSource);

    LocalFile source(local, "source.txt", "sent to the literal folder");
    // The first upload replaces an existing file and the second creates a new one, covering both
    // ways of writing to the path.
    transport.upload(inTilde(name), connection, source.fd(), source.size(), *token);
    transport.upload(inTilde(uploaded), connection, source.fd(), source.size(), *token);
    EXPECT_EQ(readTextFile(literal + "/" + name), "sent to the literal folder");
    EXPECT_EQ(readTextFile(literal + "/" + uploaded), "sent to the literal folder");
    transport.perform(CurlTransport::FileAction::remove(inTilde(uploaded), false), connection,
                      *token);
    EXPECT_FALSE(fs::exists(literal + "/" + uploaded));

    // The home copy must survive the overwrite above, and the new name must not have appeared
    // beside it.
    EXPECT_EQ(readTextFile(homeFile(name)), "the home folder's file");
    EXPECT_FALSE(fs::exists(homeFile(uploaded)));
}

INSTANTIATE_TEST_SUITE_P(SftpServers, TildeFolder,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp), testing::nameOf);

} // namespace
} // namespace tervalane
