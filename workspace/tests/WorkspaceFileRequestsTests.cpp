/*
 * Checks which file requests a workspace publishes and accepts, without carrying any of them out.
 * The fixtures show a local folder or a server folder and then ask canDelete(), request(),
 * requestDeletion() and fileRequestMatchesWorkspace() about its rows. Some tests put made-up rows
 * into the pane to reach states a small folder cannot show. What is allowed depends on shared
 * workspace state: the rows listed, the hidden-file setting, the connection, the pending request
 * and the mark of a running operation.
 */
#include "testing/OpenSshServer.h"
#include "testing/SshKeys.h"
#include "workspace/BrowserRequest.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::LocalChoice;
using testing::writeLocalFile;
using Pane = WorkspaceModel::Pane;

// Checks the mapping in both directions, so each name must lead back to its own command.
TEST(BrowserCommands, RawValuesAreTheSevenNamesExactly) {
    const std::pair<BrowserCommand, const char*> cases[] = {
        {BrowserCommand::folder, "New Folder"},
        {BrowserCommand::rename, "Rename"},
        {BrowserCommand::move, "Move To"},
        {BrowserCommand::duplicate, "Duplicate"},
        {BrowserCommand::permissions, "Permissions"},
        {BrowserCommand::trash, "Move to Trash"},
        {BrowserCommand::remove, "Delete from Server"},
    };
    for (const auto& [command, name] : cases) {
        EXPECT_EQ(rawValue(command), name);
        EXPECT_EQ(browserCommandFromRawValue(name), command);
    }
    // Near misses in case, length and trailing space, and the empty text: the lookup is exact and
    // gives no value for anything else.
    for (const char* other : {"new folder", "Delete", "", "Move To "})
        EXPECT_EQ(browserCommandFromRawValue(other), std::nullopt) << other;
}

// A local folder chosen in a real workspace: a file, a hidden file, a folder.
class LocalRequests : public testing::WorkspaceTest {
protected:
    // The hidden file is written before the folder is chosen, so tests can reveal it later without
    // writing to disk.
    LocalRequests() {
        fs::create_directories(rootFolder + "/sub");
        writeLocalFile(rootFolder + "/f.txt", "first");
        writeLocalFile(rootFolder + "/.hidden", "h");
        EXPECT_EQ(LocalChoice(start(), rootFolder).outcome(driver), "success");
    }
    ~LocalRequests() override { testing::settleStoreCalls(driver, *root); }

    // Rows are returned by value, so a test can keep one and compare it after the pane has been
    // listed again.
    FileRow row(const std::string& name) const {
        for (const FileRow& listed : root->localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // count made-up rows of files in the folder, as a listing of that many
    // would show them.
    std::vector<FileRow> manyRows(std::size_t count) const {
        std::vector<FileRow> rows;
        rows.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Needs a chosen folder, since localDirectory() is dereferenced. The number in the
            // path keeps the rows distinct.
            const std::string path = *root->localDirectory() + "/n" + std::to_string(i);
            FileRow made(path, "n" + std::to_string(i), EntryKind::file, 1);
            made.localURL = path;
            // Each row gets an identity of its own. Rows without one are refused for deletion,
            // which would hide the limit being tested.
            made.identity = FileIdentity{1, i + 1, 2, 3};
            rows.push_back(std::move(made));
        }
        return rows;
    }

    const std::string rootFolder = folder.file("local/R");
};

TEST_F(LocalRequests, DeletionTakesOneTo100000DistinctShownRows) {
    std::vector<FileRow> listed = manyRows(100'001);
    // Every row must be shown for the count to decide: all 100001 are in the pane, and limit drops
    // the last one to give exactly 100000.
    root->setLocalRows(listed);
    const std::vector<FileRow> all(listed.begin(), listed.end());
    const std::vector<FileRow> limit(listed.begin(), listed.end() - 1);
    EXPECT_TRUE(root->canDelete(limit, Pane::local));
    EXPECT_FALSE(root->canDelete(all, Pane::local));
    EXPECT_FALSE(root->canDelete({}, Pane::local));
    // Three entries but two distinct rows. Listing a row twice refuses the whole selection and is
    // not quietly reduced.
    EXPECT_FALSE(root->canDelete({listed[0], listed[1], listed[0]}, Pane::local));
    EXPECT_FALSE(root->canDelete({listed[0]}, Pane::remote)) << "no connection";
}

TEST_F(LocalRequests, OnlyShownUnchangedIdentifiedRowsCanBeDeleted) {
    // Kept from the first listing, to be tried again after the file has changed.
    const FileRow file = row("f.txt");
    EXPECT_TRUE(root->canDelete({file, row("sub")}, Pane::local));
    EXPECT_FALSE(root->canDelete({row(".hidden")}, Pane::local)) << "hidden";
    // The hidden row could be found before this as well. The setting alone decides whether it
    // counts as shown and may be deleted.
    root->setShowHidden(true);
    EXPECT_TRUE(root->canDelete({row(".hidden")}, Pane::local));

    FileRow unidentified = file;
    unidentified.identity.reset();
    // The kind is given on construction, so the row is built anew with the other values copied.
    // Only its kind then differs from the deletable row.
    FileRow unknown(file.id(), file.name(), EntryKind::unknown, file.size(), file.modified());
    unknown.localURL = file.localURL;
    unknown.identity = file.identity;
    for (const FileRow& odd : {unidentified, unknown}) {
        // The odd row is made the one shown, so its missing identity or unknown kind causes the
        // refusal, not its absence from the pane.
        root->setLocalRows({odd});
        EXPECT_FALSE(root->canDelete({odd}, Pane::local));
    }

    // Changed and listed again: the old row is no longer shown.
    writeLocalFile(rootFolder + "/f.txt", "changed");
    root->refresh(Pane::local);
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    // The file went from 5 bytes to 7, so the row kept from before no longer equals the listed
    // one, although the name is the same.
    EXPECT_FALSE(root->canDelete({file}, Pane::local));
    EXPECT_TRUE(root->canDelete({row("f.txt")}, Pane::local));
}

TEST_F(LocalRequests, RequestsArePublishedOnlyWhileTheyMatch) {
    const FileRow file = row("f.txt");
    // The local pane turns a remove into a trash request. The server pane does the reverse.
    root->request(BrowserCommand::remove, Pane::local, file);
    ASSERT_TRUE(root->fileRequest());
    EXPECT_EQ(root->fileRequest()->kind, BrowserCommand::trash) << "the pane decides";
    EXPECT_EQ(root->fileRequest()->items(), std::vector<FileRow>{file});
    const auto deletion = root->fileRequest();
    // A second deletion waits; another command replaces the request.
    root->requestDeletion({row("sub")}, Pane::local);
    // Compares with the request held from before, so the pending deletion must still be there and
    // not one for the other row.
    EXPECT_EQ(root->fileRequest(), deletion);
    root->request(BrowserCommand::rename, Pane::local, file);
    ASSERT_TRUE(root->fileRequest());
    EXPECT_EQ(root->fileRequest()->kind, BrowserCommand::rename);
    // The rename is built afresh and carries over no rows from the deletion it replaced.
    EXPECT_TRUE(root->fileRequest()->deletionItems.empty());
    root->setFileRequest(nullptr);

    // Neither call publishes anything: trash needs a row, and permissions are not offered in the
    // local pane. The request was cleared just before, so an old one cannot hide that.
    root->request(BrowserCommand::trash, Pane::local, std::nullopt);
    root->request(BrowserCommand::permissions, Pane::local, file);
    EXPECT_FALSE(root->fileRequest());
    // New Folder acts on the folder shown, so unlike trash it is accepted without a row.
    root->request(BrowserCommand::folder, Pane::local, std::nullopt);
    ASSERT_TRUE(root->fileRequest());
    EXPECT_EQ(*root->fileRequest()->directory, *root->localDirectory());

    // The local folder compares standardized, as bytes.
    const auto made = [&](std::string directory) {
        return BrowserRequest{.kind = BrowserCommand::rename,
                              .pane = Pane::local,
                              .row = file,
                              .permissionItems = {},
                              .directory = std::move(directory),
                              .remote = RemotePath::root(),
                              .connection = std::nullopt,
                              .deletionItems = {}};
    };
    // The first three spellings, with a trailing slash, with /. and with /sub/.., all reduce to
    // this same path. The path ending in /sub stays a different folder.
    const std::string shown = *root->localDirectory();
    EXPECT_TRUE(root->fileRequestMatchesWorkspace(made(shown + "/")));
    EXPECT_TRUE(root->fileRequestMatchesWorkspace(made(shown + "/.")));
    EXPECT_TRUE(root->fileRequestMatchesWorkspace(made(shown + "/sub/..")));
    EXPECT_FALSE(root->fileRequestMatchesWorkspace(made(shown + "/sub")));
}

TEST_F(LocalRequests, OneFileOperationHoldsTheMarkUntilItsOwnEnd) {
    const auto first = CancellationToken::make();
    const auto second = CancellationToken::make();
    // From here the operation belongs to this token, and both changing and deleting are closed for
    // the pane.
    root->markFileOperation(first, true);
    EXPECT_TRUE(root->changingFiles());
    EXPECT_FALSE(root->canChangeFiles(Pane::local));
    EXPECT_FALSE(root->canDelete({row("f.txt")}, Pane::local));
    root->markFileOperation(second, true);
    // Ending with a token that no longer holds the mark returns false and changes nothing, so a
    // late finish cannot release the operation that took over.
    EXPECT_FALSE(root->markFileOperation(first, false)) << "the second took it over";
    EXPECT_EQ(root->fileOperationToken(), second);
    EXPECT_TRUE(root->changingFiles());
    EXPECT_TRUE(root->markFileOperation(second, false));
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    EXPECT_FALSE(root->changingFiles());
    EXPECT_TRUE(root->canChangeFiles(Pane::local));
    // Choosing files to upload closes the pane in the same way, even with no operation marked.
    root->setChoosingUploadFiles(true);
    EXPECT_FALSE(root->canChangeFiles(Pane::local));
}

// Logs in with the test key and the server's own host key fingerprint and leaves the password
// empty. The user is a parameter so that a test can make a second account on the same host.
Connection sshConnection(const testing::OpenSshServer& server, const std::string& user) {
    return Connection(
        TransferProtocol::sftp, server.host, server.port(), user, "", false,
        SSHCredentials(server.hostKey().fingerprint,
                       std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
}

// A session on OpenSSH showing a folder with a file and a folder.
class RemoteRequests : public testing::WorkspaceTest {
protected:
    // The folder's contents are created on the server first, then the session connects and lists
    // them.
    RemoteRequests() {
        fs::create_directories(server.rootFile("sub"));
        writeLocalFile(server.rootFile("f.txt"), "first");
        start();
        EXPECT_EQ(testing::connectTo(driver, *root, connection,
                                     RemotePath::absolute(server.remotePath(""))),
                  nullptr);
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : root->remoteRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // Built directly and not published, so a test can pair the listed row with an account, folder
    // or entries that do not belong to it.
    BrowserRequest made(const Connection& account, const RemotePath& folder,
                        std::vector<RemoteEntry> permissionItems = {}) const {
        return BrowserRequest{.kind = BrowserCommand::permissions,
                              .pane = Pane::remote,
                              .row = row("f.txt"),
                              .permissionItems = std::move(permissionItems),
                              .directory = std::nullopt,
                              .remote = folder,
                              .connection = account,
                              .deletionItems = {}};
    }

    testing::OpenSshServer server;
    // Must stay below server: members are initialised in the order of declaration, and this one
    // reads the server's port, key and account.
    Connection connection = sshConnection(server, server.account().user);
};

TEST_F(RemoteRequests, TheServerPaneTakesListedEntriesOnly) {
    const FileRow file = row("f.txt");
    EXPECT_TRUE(root->canDelete({file, row("sub")}, Pane::remote));
    root->request(BrowserCommand::trash, Pane::remote, file);
    ASSERT_TRUE(root->fileRequest());
    EXPECT_EQ(root->fileRequest()->kind, BrowserCommand::remove);
    // The only item is a file, so no folder has to be reviewed before the deletion.
    EXPECT_EQ(root->fileRequest()->directoriesToRemove(), std::vector<FileRow>{});
    root->setFileRequest(nullptr);

    // A names-only entry is acted on by no command; one without the flag is.
    FileRow namesOnly = file;
    namesOnly.remoteEntry->namesOnly = true;
    // Same id, name, kind, size and time as the listed file, but without a server entry, which
    // alone makes it undeletable.
    FileRow noEntry(file.id(), file.name(), file.kind(), file.size(), file.modified());
    // Both odd rows are shown in the pane, so the refusals that follow are not for rows that are
    // missing from it. The folder is kept as a valid row.
    root->setRemoteRows({namesOnly, noEntry, row("sub")});
    EXPECT_FALSE(root->canDelete({namesOnly}, Pane::remote));
    EXPECT_FALSE(root->canDelete({noEntry}, Pane::remote));
    root->request(BrowserCommand::rename, Pane::remote, namesOnly);
    EXPECT_FALSE(root->fileRequest());
    root->requestDeletion({row("sub")}, Pane::remote);
    ASSERT_TRUE(root->fileRequest());
    // A folder in the deletion is reported separately, because its contents go with it.
    EXPECT_EQ(root->fileRequest()->directoriesToRemove(), std::vector<FileRow>{row("sub")});
}

TEST_F(RemoteRequests, AnotherAccountFolderOrEntryDoesNotMatch) {
    const RemotePath shown = root->remotePath();
    const RemoteEntry entry = *row("f.txt").remoteEntry;
    // The accepted baseline. Each refusal below changes one part of it: the account, the folder or
    // the entry.
    EXPECT_TRUE(root->fileRequestMatchesWorkspace(made(connection, shown, {entry})));
    EXPECT_FALSE(root->fileRequestMatchesWorkspace(
        made(sshConnection(server, server.account().user + "x"), shown)));
    EXPECT_FALSE(root->fileRequestMatchesWorkspace(made(connection, shown.appending("sub"))));
    // Only the size differs, 99 against the 5 bytes listed, which is enough to make it another
    // entry.
    RemoteEntry changed(entry.name(), entry.kind(), 99, entry.modified(), entry.unique());
    EXPECT_FALSE(root->fileRequestMatchesWorkspace(made(connection, shown, {changed})));
    root->request(BrowserCommand::permissions, Pane::remote, row("f.txt"));
    EXPECT_FALSE(root->fileRequest()) << "no entries";
    // The same command is published once it names the entries to change; the row alone was not
    // enough.
    root->request(BrowserCommand::permissions, Pane::remote, row("f.txt"), {entry});
    EXPECT_TRUE(root->fileRequest());
}

} // namespace
} // namespace tervalane
