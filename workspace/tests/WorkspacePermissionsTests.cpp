/*
 * Applies permission changes to files on running servers and checks the result on their disks.
 * RemotePermissionPlan::review turns listed entries into a plan, applyPermissions starts it, and
 * the test drives the loop until the busy flags fall before it reads the error, the operation
 * token and the modes. The fixtures create their files before connecting, because plans are built
 * from the rows that listing produced. Cases cover success, cancelling, a changed file, a server
 * that refuses, and a preview running in another window.
 */
#include "testing/ServerConnection.h"
#include "transfer/core/RemotePermissionPlan.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/SlowPreviewTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <sys/stat.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Pane = WorkspaceModel::Pane;

// Masks with 07777 to drop the file type and keep the permission, set-ID and sticky bits: a
// regular file's 0100644 gives 0644. When stat fails, the test is marked failed and the zeroed
// struct gives 0.
std::int64_t modeOnDisk(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A session on a real server showing two files and a folder with a file.
class ServerPermissions : public testing::WorkspaceTest,
                          public ::testing::WithParamInterface<testing::Server> {
protected:
    // Files and modes come before the connection so that its first listing already shows them. The
    // modes are set explicitly because those of new files depend on the umask.
    ServerPermissions() {
        fs::create_directories(disk("d"));
        for (const char* name : {"d/inside", "f.txt", "g.txt"}) {
            testing::writeTextFile(disk(name), name);
            ::chmod(disk(name).c_str(), 0644);
        }
        ::chmod(disk("d").c_str(), 0755);
        start();
        EXPECT_EQ(testing::connectTo(driver, *root, server.connection(), server.parent()), nullptr);
    }
    // Lets pending store calls finish while the server and the workspace still exist.
    ~ServerPermissions() override { testing::settleStoreCalls(driver, *root); }

    std::string disk(const std::string& name) const { return server.server().rootFile(name); }
    std::optional<RemoteEntry> entry(const std::string& name) const {
        for (const FileRow& listed : root->remoteRows())
            if (listed.name() == name)
                return listed.remoteEntry;
        return std::nullopt;
    }
    // Every name must be in the current listing, because its entry is dereferenced. The plan
    // describes the files as they are now, so a test can change one afterwards to make it
    // outdated.
    RemotePermissionPlan plan(const std::vector<std::string>& names, bool recursive) const {
        std::vector<RemoteEntry> selection;
        for (const std::string& name : names)
            selection.push_back(*entry(name));
        return RemotePermissionPlan::review(selection, root->remotePath(), recursive,
                                            server.connection(), *CancellationToken::make());
    }
    // Waits for the panes as well, because a change is followed by a new listing. The assertion
    // leaves only this helper; the calling test goes on.
    void settle() {
        ASSERT_TRUE(driver.runUntil(
            [&] { return !root->changingFiles() && !root->remoteBusy() && !root->localBusy(); }));
    }

    testing::ServerConnection server{GetParam()};
};

TEST_P(ServerPermissions, ASuccessSaysNothingClearsTheMarkAndListsAgain) {
    const RemotePermissionPlan reviewed = plan({"f.txt", "d"}, true);
    // Three targets from two names: f.txt, d, and d/inside, which the recursive review added.
    ASSERT_EQ(reviewed.targets.size(), 3u);
    root->applyPermissions(reviewed, {0777, 0600}, server.connection());
    // Read before the loop runs, so the flag and the token must be set inside applyPermissions
    // itself.
    EXPECT_TRUE(root->changingFiles());
    ASSERT_TRUE(root->fileOperationToken());
    EXPECT_FALSE(root->canChangeFiles(Pane::remote));
    // A second change while the first runs is not even started.
    root->applyPermissions(plan({"g.txt"}, false), {0777, 0600}, server.connection());
    settle();
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    for (const char* name : {"f.txt", "d", "d/inside"})
        EXPECT_EQ(modeOnDisk(disk(name)), 0600) << name;
    // Still 0644, so the second request was dropped and not queued behind the first.
    EXPECT_EQ(modeOnDisk(disk("g.txt")), 0644);
    // Listed again: the row shows the new mode.
    EXPECT_EQ(entry("f.txt")->mode, 0600);
}

TEST_P(ServerPermissions, AStopBeforeTheWalkIsSilentAndAChangeMeanwhileIsShown) {
    // The token is cancelled from the changed signal, and the connection is removed as soon as
    // applyPermissions returns. The stop therefore falls inside that call, before the loop has
    // run, and the file keeps 0644.
    const auto stop = QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        if (root->fileOperationToken())
            root->fileOperationToken()->cancel();
    });
    root->applyPermissions(plan({"f.txt"}, false), {0777, 0600}, server.connection());
    QObject::disconnect(stop);
    settle();
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(modeOnDisk(disk("f.txt")), 0644);

    // The review comes before the write on purpose: the plan describes the 5-byte file, and the
    // text written next makes it 23 bytes.
    const RemotePermissionPlan reviewed = plan({"f.txt"}, false);
    testing::writeTextFile(disk("f.txt"), "changed by someone else");
    root->applyPermissions(reviewed, {0777, 0600}, server.connection());
    settle();
    EXPECT_EQ(root->error(), TervalaneError(TervalaneError::Case::changedSource).description());
    // A failed change must also clear its flag and token, otherwise later changes would stay
    // blocked.
    EXPECT_FALSE(root->changingFiles());
    EXPECT_EQ(root->fileOperationToken(), nullptr);
}

// Runs each ServerPermissions test once per server, with the server's name in the test name.
INSTANTIATE_TEST_SUITE_P(Servers, ServerPermissions,
                         ::testing::Values(testing::Server::openSsh,
                                           testing::Server::proftpdFtpWithTls),
                         testing::nameOf);

// proftpd refusing SITE CHMOD, as hosts that fix modes do.
class RefusedPermissions : public testing::WorkspaceTest {
protected:
    RefusedPermissions() {
        testing::writeTextFile(ftp.rootFile("f.txt"), "first");
        ::chmod(ftp.rootFile("f.txt").c_str(), 0644);
        start();
        EXPECT_EQ(
            testing::connectTo(driver, *root, connection, RemotePath::absolute(ftp.remotePath(""))),
            nullptr);
    }
    ~RefusedPermissions() override { testing::settleStoreCalls(driver, *root); }

    // The declaration order matters: the connection reads the host, port and account of ftp while
    // it is built, so ftp has to come before it.
    testing::TrustTestCertificates trust;
    testing::ProftpdServer ftp{{.refuseChmod = true}};
    const Connection connection{
        TransferProtocol::explicitFTPS, ftp.host, ftp.port(),   ftp.account().user,
        ftp.account().password,         false,    std::nullopt, false,
        FTPFilenameEncoding::automatic};
};

TEST_F(RefusedPermissions, TheRefusalComesWithTheCountAndTheItem) {
    std::vector<RemoteEntry> selection;
    for (const FileRow& listed : root->remoteRows())
        if (listed.name() == "f.txt")
            selection.push_back(*listed.remoteEntry);
    ASSERT_EQ(selection.size(), 1u);
    const RemotePermissionPlan reviewed = RemotePermissionPlan::review(
        selection, root->remotePath(), false, connection, *CancellationToken::make());
    root->applyPermissions(reviewed, {0777, 0600}, connection);
    ASSERT_TRUE(driver.runUntil([&] { return !root->changingFiles() && !root->remoteBusy(); }));
    ASSERT_TRUE(root->error());
    // The count is 0 because the only target was refused. The reason that follows comes from the
    // failure itself, so the test asks only that there is one.
    const std::string prefix = "Verified changes on 0 items. Stopped at f.txt. ";
    EXPECT_EQ(root->error()->substr(0, prefix.size()), prefix);
    EXPECT_GT(root->error()->size(), prefix.size());
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    EXPECT_EQ(modeOnDisk(ftp.rootFile("f.txt")), 0644);
}

class PermissionsDuringTransfers : public testing::SlowPreviewTest {};

TEST_F(PermissionsDuringTransfers, DoNothingWhileAnotherWindowDownloads) {
    WorkspaceModel& other = connectedChild();
    std::vector<RemoteEntry> selection;
    for (const FileRow& listed : root->remoteRows())
        if (listed.name() == "big.bin")
            selection.push_back(*listed.remoteEntry);
    ASSERT_EQ(selection.size(), 1u);
    const RemotePermissionPlan reviewed = RemotePermissionPlan::review(
        selection, root->remotePath(), false, server.connection(), *CancellationToken::make());
    // Taken before the attempt, because this test does not set the mode of big.bin itself.
    const std::int64_t before = modeOnDisk(server.server().rootFile("big.bin"));
    startPreview(other);
    root->applyPermissions(reviewed, {0777, 0600}, server.connection());
    // The request is dropped without a token or a message, because the preview in the other window
    // counts as running work.
    EXPECT_FALSE(root->changingFiles());
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    EXPECT_EQ(root->error(), std::nullopt);
    // The preview is stopped and awaited before the mode is read, so a change that was merely
    // delayed until the download ended could show up too.
    other.previewToken()->cancel();
    ASSERT_TRUE(driver.runUntil([&] { return !other.previewBusy(); }));
    EXPECT_EQ(modeOnDisk(server.server().rootFile("big.bin")), before);
}

} // namespace
} // namespace tervalane
