/*
 * Exercises copying and pasting file rows through the application's clipboard, against a live
 * OpenSSH server and a real local folder. A remote copy puts only a token on the clipboard, and
 * the claim behind it stays in this process; a paste on the same account then stages the files in
 * a drop inbox and hands them over as a pending drop. Staging is asynchronous, so tests start it,
 * wait with settle, and only then look at the error, the pending drop and the inbox. Some tests
 * skip the clipboard and call prepareRemotePaste with a selection built by hand.
 */
#include "transport/TervalaneError.h"
#include "ui/browser/tests/FileClipboardTesting.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Pane = WorkspaceModel::Pane;

// Registered while statics are initialised, hence before RUN_ALL_TESTS, so the folder is pinned
// before a fixture is made. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::PinnedApplicationSupport);

// Adds a recognisable clipboard content and a wait for staging to the shared fixture, and undoes
// what a test may have left behind in the process-wide clock.
class FileClipboards : public testing::ClipboardTest {
protected:
    // A test's clock refers to a local variable of that test, so the real clock has to be back
    // before anything asks for the time again. The wait then lets a running staging end while the
    // base fixture's members still exist.
    ~FileClipboards() override {
        FileClipboard::setClock([] { return ContinuousClock::now(); });
        (void)driver.runUntil([&] { return !root->changingFiles(); });
    }

    // Stands in for content from elsewhere; a refused copy must leave it as it is.
    void markClipboard() { clipboard().setText(QStringLiteral("marker")); }
    // Compares the list of formats as well as the text, so that a copy which merely added its own
    // type next to the marker would be noticed.
    bool stillMarked() const {
        return clipboard().mimeData()->formats() == QStringList{"text/plain"} &&
               clipboard().text() == "marker";
    }
    // Waits for a started paste's staging to end.
    void settle(WorkspaceModel& workspace) {
        // A failed assertion leaves only this helper, not the calling test, whose own checks still
        // run.
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
    }
};

TEST_F(FileClipboards, ARemoteCopyTakes1To100000FilesOrFoldersAndWritesOnlyAToken) {
    // One row more than the limit, all for the same file, since the cases vary the count and the
    // kind; each case copies a prefix of this list.
    std::vector<FileRow> rows(100'001, remoteRow("a.txt"));
    const struct {
        std::size_t count;
        // Appended after the prefix: {2, "l"} copies three rows, two files and a link, and the one
        // link is enough to refuse them all. {1, "d"} copies a file and a folder, which is
        // accepted.
        std::optional<std::string> extra;
        bool copied;
    } cases[] = {
        {0, std::nullopt, false}, {100'001, std::nullopt, false},
        {2, "l", false},          {100'000, std::nullopt, true},
        {1, "d", true},
    };
    for (const auto& c : cases) {
        markClipboard();
        std::vector<FileRow> copied(rows.begin(), rows.begin() + std::ptrdiff_t(c.count));
        if (c.extra)
            copied.push_back(remoteRow(*c.extra));
        EXPECT_EQ(FileClipboard::copy(copied, Pane::remote, *root), c.copied) << c.count;
        // A refusal must come before the clipboard is written, so the marker is still there and
        // there is no token to look at.
        if (!c.copied) {
            EXPECT_TRUE(stillMarked()) << c.count;
            continue;
        }
        const QMimeData& data = *clipboard().mimeData();
        EXPECT_EQ(data.formats(), QStringList{FileClipboard::remoteType});
        const QString token = QString::fromUtf8(data.data(FileClipboard::remoteType));
        // The shape of a UUID in upper case: groups of 8, 4, 4, 4 and 12 hex digits. The anchors
        // leave no room for a name or a path beside it.
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                        .match(token)
                        .hasMatch())
            << token.toStdString();
        EXPECT_FALSE(data.hasUrls());
        EXPECT_FALSE(data.hasText());
        EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
    }
}

TEST_F(FileClipboards, AClaimEndsAfter600SecondsOrWhenAnotherWriterTouchesTheClipboard) {
    auto now = ContinuousClock::now();
    // The clock reads now by reference, so changing the variable moves the time for the claim
    // without any waiting.
    FileClipboard::setClock([&] { return now; });
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    now += std::chrono::seconds(599);
    EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
    EXPECT_TRUE(FileClipboard::canPaste(Pane::local, *root));
    // 599 + 2 = 601 seconds after the copy, just past the limit. Going back 10 seconds below gives
    // 591, which would be valid again if the age were merely recomputed.
    now += std::chrono::seconds(2);
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, *root));
    // Dropped: even back in time it stays off, in every pane, and the
    // private type keeps file types from being considered.
    now -= std::chrono::seconds(10);
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, *root));
    EXPECT_FALSE(FileClipboard::canPaste(Pane::local, *root));
    EXPECT_FALSE(FileClipboard::paste(Pane::remote, *root));
    EXPECT_FALSE(root->changingFiles());

    // The same token written again by another writer is not the claim's write.
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    // Taken out before the clipboard is rewritten, because setMimeData replaces the old mime data
    // and this token has to outlive it.
    const QByteArray token = clipboard().mimeData()->data(FileClipboard::remoteType);
    auto* again = new QMimeData;
    again->setData(FileClipboard::remoteType, token);
    clipboard().setMimeData(again);
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, *root));

    // Text copied elsewhere turns the paste into a file-type check.
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    markClipboard();
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, *root));
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(localFolder + "/local.txt"))});
    clipboard().setMimeData(files);
    // With the claim gone, a plain file URL that exists on disk is enough for the remote pane.
    EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
}

TEST_F(FileClipboards, APasteOnTheSameAccountElsewhereReachesTheUploadSheet) {
    WorkspaceModel& other = connectedChild();
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt"), remoteRow("d")}, Pane::remote, *root));
    // Without a local folder the local pane takes nothing.
    EXPECT_FALSE(FileClipboard::canPaste(Pane::local, other));
    ASSERT_TRUE(FileClipboard::canPaste(Pane::remote, other));
    ASSERT_TRUE(FileClipboard::paste(Pane::remote, other));
    // Paste returns once staging has started, so the busy state and the token are visible before
    // the event loop runs again.
    EXPECT_TRUE(other.changingFiles());
    EXPECT_TRUE(other.fileOperationToken());
    settle(other);
    EXPECT_EQ(other.error(), std::nullopt);
    EXPECT_EQ(other.fileOperationToken(), nullptr);
    ASSERT_TRUE(other.pendingDrop());
    EXPECT_TRUE(other.showUpload());
    const FinderDrop& drop = *other.pendingDrop();
    // The staged files keep the order of the copied rows, and the folder arrives with its
    // contents.
    ASSERT_EQ(drop.urls.size(), 2u);
    EXPECT_EQ(testing::readTextFile(drop.urls[0]), "alpha");
    EXPECT_EQ(testing::readTextFile(drop.urls[1] + "/inside"), "inside");
    EXPECT_EQ(drop.directory, other.remotePath());
    // Nothing changed on the server.
    EXPECT_EQ(testing::readTextFile(disk("a.txt")), "alpha");

    // A window on another server never offers it.
    testing::ServerConnection elsewhere(testing::Server::openSsh);
    WorkspaceModel& third = root->registerChild();
    EXPECT_EQ(testing::connectTo(driver, third, elsewhere.connection()), nullptr);
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, third));
    EXPECT_FALSE(FileClipboard::paste(Pane::remote, third));
    // Still a claim for the rest.
    EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
}

TEST_F(FileClipboards, AMovedTargetFolderOrAStopLeavesNoInbox) {
    // Built by hand from the rows as listed now. The target entry is captured here too, so the
    // rename further down makes it stale.
    const PromisedSelection selection{
        root->remotePath(), {*remoteRow("a.txt").remoteEntry}, server.connection()};
    const RemoteEntry target = *remoteRow("d").remoteEntry;
    // A link or a file is no target.
    EXPECT_FALSE(root->prepareRemotePaste(selection, *remoteRow("l").remoteEntry));
    EXPECT_FALSE(root->prepareRemotePaste(selection, *remoteRow("a.txt").remoteEntry));

    fs::rename(disk("d"), disk("moved"));
    // Accepted, because the entry still describes a folder. That the folder is gone shows only
    // during staging, so the failure arrives as an error after settle and not as a false result.
    ASSERT_TRUE(root->prepareRemotePaste(selection, target));
    settle(*root);
    EXPECT_EQ(root->error(), TervalaneError(TervalaneError::Case::changedSource).description());
    EXPECT_TRUE(testing::noDrops());
    EXPECT_FALSE(root->pendingDrop());
    // Cleared so that the check after the stopped paste sees only that paste's own outcome.
    root->setError(std::nullopt);

    // Stopped as soon as the paste shows its token.
    const auto stop = QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        if (root->fileOperationToken())
            root->fileOperationToken()->cancel();
    });
    ASSERT_TRUE(root->prepareRemotePaste(selection, std::nullopt));
    // The token has to appear while prepareRemotePaste is still running, since nothing cancels
    // after this line. A stop is no failure: the error stays empty.
    QObject::disconnect(stop);
    settle(*root);
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->fileOperationToken(), nullptr);
    EXPECT_TRUE(testing::noDrops());
    EXPECT_FALSE(root->pendingDrop());
}

TEST_F(FileClipboards, AServerNameIsOneNewItemInTheInboxOrThePasteFails) {
    const RemoteEntry file = *remoteRow("a.txt").remoteEntry;
    // The last two entries name real files with their true sizes, 5 bytes for "alpha" and 6 for
    // "inside", so the separator in the name is what is wrong with them.
    const struct {
        const char* name;
        std::vector<RemoteEntry> entries;
    } cases[] = {
        // The second copy would land on the first: it fails, never replaces.
        {"twice", {file, file}},
        {"climbing", {RemoteEntry("../a.txt", EntryKind::file, 5)}},
        {"nested", {RemoteEntry("d/inside", EntryKind::file, 6)}},
    };
    for (const auto& c : cases) {
        // Each paste is allowed to start; the bad name or the second copy fails it during staging,
        // and the inbox must be gone afterwards.
        ASSERT_TRUE(root->prepareRemotePaste({root->remotePath(), c.entries, server.connection()},
                                             std::nullopt))
            << c.name;
        settle(*root);
        EXPECT_TRUE(root->error()) << c.name;
        EXPECT_FALSE(root->pendingDrop()) << c.name;
        EXPECT_TRUE(testing::noDrops()) << c.name;
        root->setError(std::nullopt);
    }
}

TEST_F(FileClipboards, OffWhileTransfersRunAndStartingNothingWhilePaused) {
    WorkspaceModel& other = connectedChild();
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    // The preview runs in the other workspace, yet it turns pasting off in root as well, for both
    // panes.
    startPreview(other);
    EXPECT_FALSE(FileClipboard::canPaste(Pane::remote, *root));
    EXPECT_FALSE(FileClipboard::canPaste(Pane::local, *root));
    other.previewToken()->cancel();
    ASSERT_TRUE(driver.runUntil([&] { return !other.previewBusy(); }));
    ASSERT_TRUE(FileClipboard::canPaste(Pane::remote, *root));

    // Pausing differs from a running transfer: the paste is still offered, but calling it starts
    // nothing.
    root->setQueuePaused(true);
    EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
    EXPECT_FALSE(FileClipboard::paste(Pane::remote, *root));
    EXPECT_FALSE(root->changingFiles());
    EXPECT_FALSE(root->pendingDrop());
    root->setQueuePaused(false);
}

TEST_F(FileClipboards, ALocalCopyWritesFileURLsAndDropsTheClaim) {
    // Gives the local copy a claim to drop. Pasting stays possible afterwards, now because of the
    // file URL.
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    const FileRow local = row(*root, Pane::local, "local.txt");
    ASSERT_TRUE(FileClipboard::copy({local}, Pane::local, *root));
    const QMimeData& data = *clipboard().mimeData();
    EXPECT_EQ(data.urls(),
              QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(localFolder + "/local.txt"))});
    EXPECT_FALSE(data.hasFormat(FileClipboard::remoteType));
    EXPECT_TRUE(FileClipboard::canPaste(Pane::remote, *root));

    // Changed since it was listed: nothing is written, and the pane says why.
    markClipboard();
    // Grows the file from 4 to 17 bytes, while the row still describes it as it was listed.
    testing::writeTextFile(localFolder + "/local.txt", "changed meanwhile");
    EXPECT_FALSE(FileClipboard::copy({local}, Pane::local, *root));
    EXPECT_TRUE(stillMarked());
    EXPECT_EQ(root->error(), "This item has changed. Refresh the folder and select it again.");
}

} // namespace
} // namespace tervalane
