/*
 * Applies file operations to a workspace through the requests its panes publish, first on a local
 * folder and then on real servers. A test publishes a request for a listed row, takes it out of
 * the workspace, passes it to apply() or renameInline() and runs the driver until the operation
 * and the new listing have ended. Because a request keeps the row and folder it was made for,
 * tests can change the disk or the session in between and see it refused. Outcomes are checked
 * both in the workspace's state and on disk.
 */
#include "platform/ApplicationSupportFolder.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ServerConnection.h"
#include "transfer/core/RemoteRemoval.h"
#include "transport/TervalaneError.h"
#include "workspace/BrowserRequest.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <functional>
#include <map>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::LocalChoice;
using testing::writeLocalFile;
using Pane = WorkspaceModel::Pane;

// A server Duplicate stages its copy in the application-support folder, which
// a process resolves once: one temporary folder for the whole program, not
// the first test's home.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// Expected from apply() when the request no longer fits what the workspace shows, and also when
// another operation is already running.
const std::string staleText = "The workspace changed while this action was open. Reopen the "
                              "action for the current item or folder. No files were changed.";
// Expected from renameInline() when the edited row is no longer the one listed. apply() answers
// the same situation with staleText.
const std::string renameChangedText =
    "The item or folder changed while you were editing its name. Refresh the folder and try "
    "Rename again. No items were renamed.";

// A local folder shown in a real workspace, and requests the pane publishes.
class ApplyingFileOperations : public testing::WorkspaceTest {
protected:
    // The checks here use EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow. The files are written before the folder is chosen, so the first
    // listing contains them.
    ApplyingFileOperations() {
        fs::create_directories(rootFolder);
        writeLocalFile(rootFolder + "/f.txt", "first");
        writeLocalFile(rootFolder + "/g.txt", "second");
        EXPECT_EQ(LocalChoice(start(), rootFolder).outcome(driver), "success");
    }
    // The constructor has already called start(), so root is used without a null test.
    ~ApplyingFileOperations() override { testing::settleStoreCalls(driver, *root); }

    // A missing name fails the test but still returns a row, of unknown kind and with an empty
    // name, so the caller can go on.
    FileRow row(const std::string& name) const {
        for (const FileRow& listed : root->localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // Copies the request before clearing it from the workspace, so the copy stays usable and no
    // earlier request is pending when the next one is published.
    BrowserRequest published(BrowserCommand kind, const std::string& name) {
        root->request(kind, Pane::local, row(name));
        EXPECT_TRUE(root->fileRequest());
        const BrowserRequest made = *root->fileRequest();
        root->setFileRequest(nullptr);
        return made;
    }
    // Both conditions are needed: the change itself and the listing that follows it must have
    // ended before rows are compared with the disk.
    void settle() {
        ASSERT_TRUE(driver.runUntil([&] { return !root->changingFiles() && !root->localBusy(); }));
    }
    bool listed(const std::string& name) const {
        return std::ranges::any_of(root->localRows(),
                                   [&](const FileRow& row) { return row.name() == name; });
    }

    const std::string rootFolder = folder.file("local/R");
};

TEST_F(ApplyingFileOperations, ASuccessClearsTheMarkAndListsThePaneAgain) {
    root->apply(published(BrowserCommand::rename, "f.txt"), "h.txt", std::nullopt, {});
    // Read before the driver runs again: the mark and the token are set inside apply(), so the
    // pane is closed to other changes from the moment it returns.
    EXPECT_TRUE(root->changingFiles());
    ASSERT_TRUE(root->fileOperationToken());
    EXPECT_FALSE(root->canChangeFiles(Pane::local));
    settle();
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    // Nothing here asks for a refresh, so the new name can only come from the listing the
    // operation starts itself.
    EXPECT_TRUE(listed("h.txt"));
    EXPECT_FALSE(listed("f.txt"));
}

TEST_F(ApplyingFileOperations, AFailureShowsItsTextOnceAndStillClearsAndRelists) {
    // Records the error each time it differs from the last one recorded. Repeated signals with the
    // same text add nothing, while a text that was cleared and shown again would be counted twice.
    std::vector<std::optional<std::string>> errors;
    QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        if (errors.empty() || errors.back() != root->error())
            errors.push_back(root->error());
    });
    // Created after the folder was listed, so the pane has no row for it. The request still
    // matches the workspace, and the clash is met by the rename on disk, hence EEXIST.
    writeLocalFile(rootFolder + "/new.txt", "made meanwhile");
    root->apply(published(BrowserCommand::rename, "f.txt"), "new.txt", std::nullopt, {});
    settle();
    const std::string failure = TervalaneError::localIO(EEXIST).description();
    EXPECT_EQ(root->error(), failure);
    EXPECT_EQ(std::ranges::count(errors, std::optional<std::string>(failure)), 1);
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    EXPECT_FALSE(root->changingFiles());
    // The file made behind the workspace's back appears, which shows that a failed operation lists
    // the folder again too.
    EXPECT_TRUE(listed("new.txt")) << "listed again";
}

TEST_F(ApplyingFileOperations, AStaleOrSecondConfirmationChangesNothing) {
    // The request keeps the row as it was before the file is renamed on disk below.
    const BrowserRequest rename = published(BrowserCommand::rename, "f.txt");
    // Renamed elsewhere and listed again.
    fs::rename(rootFolder + "/f.txt", rootFolder + "/elsewhere.txt");
    root->refresh(Pane::local);
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    root->apply(rename, "h.txt", std::nullopt, {});
    EXPECT_EQ(root->error(), staleText);
    // The refusal comes before the operation is marked as running, so there is nothing to wait
    // for.
    EXPECT_FALSE(root->changingFiles());
    EXPECT_FALSE(fs::exists(rootFolder + "/h.txt"));
    root->setError(std::nullopt);

    // Published before the other rename is applied, while the pane still accepts requests. It
    // still describes a listed row, so the running operation is what gets it refused.
    const BrowserRequest second = published(BrowserCommand::rename, "elsewhere.txt");
    root->apply(published(BrowserCommand::rename, "g.txt"), "one.txt", std::nullopt, {});
    root->apply(second, "two.txt", std::nullopt, {});
    EXPECT_EQ(root->error(), staleText);
    settle();
    // The first rename finishes undisturbed by the refused one, and the second file keeps its
    // name.
    EXPECT_TRUE(fs::exists(rootFolder + "/one.txt"));
    EXPECT_TRUE(fs::exists(rootFolder + "/elsewhere.txt"));
}

TEST_F(ApplyingFileOperations, AStopIsSilentAndListsAgain) {
    // Stopped as soon as the operation shows its token, before its worker starts.
    const auto stop = QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        if (root->fileOperationToken())
            root->fileOperationToken()->cancel();
    });
    root->apply(published(BrowserCommand::trash, "f.txt"), "", std::nullopt, {});
    // Disconnected before the driver runs, so the handler acts only on signals sent while apply()
    // itself is running.
    QObject::disconnect(stop);
    settle();
    EXPECT_EQ(root->error(), std::nullopt);
    // The token was cancelled before any work was done, so the file is still in place, and the
    // stop leaves no error text.
    EXPECT_TRUE(fs::exists(rootFolder + "/f.txt"));
    EXPECT_FALSE(root->changingFiles());
}

TEST_F(ApplyingFileOperations, InlineRenamesSayWhyTheyDoNothing) {
    // Builds the request by hand from the row and folder shown at the time of the call, so nothing
    // is published and the row is as fresh as the last listing.
    const auto inline_ = [&](const std::string& name) {
        const BrowserRequest made{.kind = BrowserCommand::rename,
                                  .pane = Pane::local,
                                  .row = row(name),
                                  .permissionItems = {},
                                  .directory = root->localDirectory(),
                                  .remote = root->remotePath(),
                                  .connection = root->connection(),
                                  .deletionItems = {}};
        return made;
    };
    const BrowserRequest editing = inline_("f.txt");
    // An unchanged name ends the editing quietly: neither an error nor an operation.
    root->renameInline(editing, "f.txt");
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_FALSE(root->changingFiles());

    const std::string invalid = "The item could not be renamed. " +
                                TervalaneError(TervalaneError::Case::unsafeName).description() +
                                "\n\nChoose a nonempty file name without a slash, then try again.";
    // Covers an empty name, the two directory names, a slash, a control character and the reserved
    // prefix. The error is cleared before each name, so every message belongs to its own attempt.
    for (const std::string bad : {"", ".", "..", "a/b", "tab\there", ".tervalane-x"}) {
        root->setError(std::nullopt);
        root->renameInline(editing, bad);
        EXPECT_EQ(root->error(), invalid) << bad;
    }
    EXPECT_TRUE(fs::exists(rootFolder + "/f.txt"));

    // The new text has 7 bytes where the listed row has 5, so after the refresh the row held by
    // the earlier request is no longer the one shown.
    writeLocalFile(rootFolder + "/f.txt", "changed");
    root->refresh(Pane::local);
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    root->renameInline(editing, "h.txt");
    EXPECT_EQ(root->error(), renameChangedText);
    root->setError(std::nullopt);
    // The same rename succeeds once the request is made from the refreshed row, so the old row
    // alone caused the refusal.
    root->renameInline(inline_("f.txt"), "h.txt");
    settle();
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_TRUE(fs::exists(rootFolder + "/h.txt"));
}

// A session on a real server showing a folder with two files and a folder.
class ServerApply : public testing::WorkspaceTest,
                    public ::testing::WithParamInterface<testing::Server> {
protected:
    // The files are written straight to the server's disk before connecting, so they are part of
    // the first listing.
    ServerApply() {
        fs::create_directories(disk("d"));
        writeLocalFile(disk("d/inside"), "in");
        writeLocalFile(disk("f.txt"), "first");
        writeLocalFile(disk("g.txt"), "second");
        start();
        EXPECT_EQ(testing::connectTo(driver, *root, server.connection(), server.parent()), nullptr);
    }
    ~ServerApply() override { testing::settleStoreCalls(driver, *root); }

    std::string disk(const std::string& name) const { return server.server().rootFile(name); }
    // No name gives no row, which is how a command on the folder itself, such as New Folder, is
    // requested. A name that is not listed fails the test and also gives no row.
    std::optional<FileRow> row(const std::optional<std::string>& name) const {
        if (!name)
            return std::nullopt;
        for (const FileRow& listed : root->remoteRows())
            if (listed.name() == *name)
                return listed;
        ADD_FAILURE() << "no row " << *name;
        return std::nullopt;
    }
    bool listed(const std::string& name) const {
        return std::ranges::any_of(root->remoteRows(),
                                   [&](const FileRow& shown) { return shown.name() == name; });
    }
    // Deletions go through requestDeletion(), which takes a list of rows, so a remove needs a name
    // that is listed. Other commands may have none.
    BrowserRequest published(BrowserCommand kind, const std::optional<std::string>& name) {
        if (kind == BrowserCommand::remove)
            root->requestDeletion({*row(name)}, Pane::remote);
        else
            root->request(kind, Pane::remote, row(name));
        EXPECT_TRUE(root->fileRequest());
        const BrowserRequest made = *root->fileRequest();
        root->setFileRequest(nullptr);
        return made;
    }
    // Reviews each folder the request would delete and files the result under the row's id, the
    // form apply() takes. With no folder to delete the map is empty, so callers can pass it for
    // any command.
    std::map<std::string, RemoteRemoval> plans(const BrowserRequest& request) {
        std::map<std::string, RemoteRemoval> reviewed;
        for (const FileRow& folder : request.directoriesToRemove())
            reviewed.emplace(folder.id(), RemoteRemoval::review(*folder.remoteEntry, request.remote,
                                                                server.connection(),
                                                                *CancellationToken::make()));
        return reviewed;
    }
    // Either pane may still be listing after the change, so all three conditions must hold before
    // a test reads rows.
    void settle() {
        ASSERT_TRUE(driver.runUntil(
            [&] { return !root->changingFiles() && !root->remoteBusy() && !root->localBusy(); }));
    }

    testing::ServerConnection server{GetParam()};
};

TEST_P(ServerApply, EachCommandChangesTheServerAndListsItAgain) {
    // The cases run in order on one server and build on each other: g.txt must still exist when it
    // is duplicated, and is removed only afterwards.
    const struct {
        BrowserCommand kind;
        std::optional<std::string> item;
        std::string value;
        // Called after the operation has settled, so it looks at the disk at that time and not
        // when the table is built.
        std::function<bool()> done;
        std::string shown;
    } cases[] = {
        {BrowserCommand::folder, std::nullopt, "made",
         [&] { return fs::is_directory(disk("made")); }, "made"},
        {BrowserCommand::rename, "f.txt", "h.txt",
         [&] { return !fs::exists(disk("f.txt")) && fs::exists(disk("h.txt")); }, "h.txt"},
        {BrowserCommand::duplicate, "g.txt", "g (2).txt",
         [&] {
             return testing::readTextFile(disk("g (2).txt")) == "second" &&
                    fs::exists(disk("g.txt"));
         },
         "g (2).txt"},
        {BrowserCommand::remove, "g.txt", "", [&] { return !fs::exists(disk("g.txt")); }, "g.txt"},
        {BrowserCommand::remove, "d", "", [&] { return !fs::exists(disk("d")); }, "d"},
    };
    for (const auto& c : cases) {
        const BrowserRequest request = published(c.kind, c.item);
        // The plans are made before the operation starts. For the folder d they cover what it
        // holds, and for the other cases the map is empty.
        root->apply(request, c.value, std::nullopt, plans(request));
        settle();
        EXPECT_EQ(root->error(), std::nullopt) << rawValue(c.kind) << " " << c.value;
        EXPECT_TRUE(c.done()) << rawValue(c.kind) << " " << c.value;
        EXPECT_EQ(root->fileOperationToken(), nullptr);
        // Listed again: the new name shown, a deleted item gone.
        const bool deleted = c.kind == BrowserCommand::remove;
        // For the rename this expects h.txt to be listed, and for the removal of g.txt it expects
        // g.txt not to be.
        EXPECT_EQ(listed(deleted ? *c.item : c.shown), !deleted) << rawValue(c.kind);
    }
}

TEST_P(ServerApply, EachCommandsFailureShowsItsTextAndChangesNothing) {
    const std::string taken = TervalaneError(TervalaneError::Case::destinationExists).description();
    const std::string changed = TervalaneError(TervalaneError::Case::changedSource).description();
    // The first three cases meet a name that exists, and the last two a source that changed. All
    // leave f.txt and g.txt in place, so each case can start from the files of the one before.
    const struct {
        BrowserCommand kind;
        std::optional<std::string> item;
        std::string value;
        std::string text;
    } cases[] = {
        {BrowserCommand::folder, std::nullopt, "g.txt", taken},
        {BrowserCommand::rename, "f.txt", "g.txt", taken},
        {BrowserCommand::duplicate, "f.txt", "g.txt", taken},
        // Changed on the server after it was listed.
        {BrowserCommand::remove, "f.txt", "", changed},
        {BrowserCommand::rename, "f.txt", "h.txt", changed},
    };
    for (const auto& c : cases) {
        // Taken before the file grows, so it carries the size last listed. In the remove case that
        // is 5 bytes against 13 on disk. The relisting then shows 13, and the last case compares
        // 13 with 21.
        const BrowserRequest request = published(c.kind, c.item);
        // Another size each time, so it is another entry.
        if (c.text == changed)
            writeLocalFile(disk("f.txt"), testing::readTextFile(disk("f.txt")) + " changed");
        root->apply(request, c.value, std::nullopt, plans(request));
        settle();
        EXPECT_EQ(root->error(), c.text) << rawValue(c.kind);
        EXPECT_EQ(root->fileOperationToken(), nullptr);
        EXPECT_FALSE(root->changingFiles());
        // Listed again after the failure: the row shows the file as it is now.
        EXPECT_EQ(row("f.txt")->size(), static_cast<std::int64_t>(fs::file_size(disk("f.txt"))))
            << rawValue(c.kind);
        // Cleared so that a case cannot pass on the text left by the one before, as neighbouring
        // cases expect the same text.
        root->setError(std::nullopt);
        EXPECT_TRUE(fs::exists(disk("f.txt")));
        EXPECT_EQ(testing::readTextFile(disk("g.txt")), "second") << rawValue(c.kind);
        EXPECT_FALSE(fs::exists(disk("h.txt")));
    }
}

TEST_P(ServerApply, ARequestTheSessionNoLongerShowsChangesNothing) {
    // Renamed by another client and listed again.
    const BrowserRequest renamed = published(BrowserCommand::rename, "f.txt");
    // Done on the server's disk and not through the session, so only the refresh tells the
    // workspace about it.
    fs::rename(disk("f.txt"), disk("elsewhere.txt"));
    root->refresh(Pane::remote);
    settle();
    // Made for another account on the same host.
    const BrowserRequest own = published(BrowserCommand::remove, "g.txt");
    const Connection& login = *own.connection;
    // Copies the valid request and changes the user name alone. Its row and folder still match
    // what is shown, so the refusal must come from comparing the connection.
    const BrowserRequest otherUser{
        .kind = own.kind,
        .pane = own.pane,
        .row = own.row,
        .permissionItems = {},
        .directory = own.directory,
        .remote = own.remote,
        .connection = Connection(login.transport(), login.host(), login.port(),
                                 login.username() + "x", login.password(), false, login.ssh(),
                                 login.activeFTP(), login.filenameEncoding()),
        .deletionItems = own.deletionItems};
    for (const BrowserRequest* request : {&renamed, &otherUser}) {
        // The new name counts only for the rename. Empty plans are enough, since both requests are
        // refused before any work starts.
        root->apply(*request, "h.txt", std::nullopt, {});
        EXPECT_EQ(root->error(), staleText) << rawValue(request->kind);
        EXPECT_FALSE(root->changingFiles());
        root->setError(std::nullopt);
    }
    EXPECT_TRUE(fs::exists(disk("elsewhere.txt")));
    EXPECT_TRUE(fs::exists(disk("g.txt")));
    EXPECT_FALSE(fs::exists(disk("h.txt")));
}

// Runs each ServerApply test over SFTP and over FTP with TLS, so both kinds of session must give
// the same texts and results.
INSTANTIATE_TEST_SUITE_P(Servers, ServerApply,
                         ::testing::Values(testing::Server::openSsh,
                                           testing::Server::proftpdFtpWithTls),
                         testing::nameOf);

} // namespace
} // namespace tervalane
