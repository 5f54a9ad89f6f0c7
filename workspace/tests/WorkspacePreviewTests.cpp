/*
 * Checks previewing files, opening folders and copying locations in a workspace. A server file is
 * downloaded into a folder of its own below the preview parent and its path is published as the
 * preview URL; that folder is deleted once the URL moves to something else. A local preview
 * publishes the file's own path. PreviewTest sets the preview parent and a recording clipboard,
 * and the fixtures built on it connect either to OpenSSH with real files or to a scripted FTP
 * server with invented listings and replies. Remote previews run on the event loop, so tests wait
 * for previewBusy to fall before they judge the outcome.
 */
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tervalane {
namespace {

using testing::connectTo;
using Pane = WorkspaceModel::Pane;

// Compared as a whole with the workspace's error, so it has to match word for word.
const std::string limitText =
    "Preview requires a known size up to 512 MiB. Use Download for larger files.";

// Opened as binary so that the bytes compare unchanged. A file that cannot be opened reads as an
// empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string parentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// The entries of a folder by name.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make two lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string description(TervalaneError::Case kind) {
    return TervalaneError(kind).description();
}

// Keeps each text in the order it was set, so one check can cover several copies in a row.
class RecordingClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A workspace whose previews go into their own folder of the test.
class PreviewTest : public testing::WorkspaceTest {
protected:
    // The folder has to exist from the start, because previewFolders() throws when it cannot be
    // iterated.
    PreviewTest() { std::filesystem::create_directories(previews); }
    // The recent connection each connect saves must be written before the
    // store goes.
    ~PreviewTest() override {
        // The root is null when a test ends before it started a workspace.
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    // Used in place of start(), so that the preview folder and the clipboard are in place before a
    // test can preview or copy.
    WorkspaceModel& begin() {
        WorkspaceModel& workspace = start();
        workspace.setPreviewParent(previews);
        workspace.setTextClipboard(clipboard);
        return workspace;
    }
    // Returns a copy, which stays usable after the pane is listed again. A missing name fails the
    // test and gives an empty row of unknown kind.
    FileRow remoteRow(const std::string& name) const {
        for (const FileRow& row : root->remoteRows())
            if (row.name() == name)
                return row;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // Previews the row and waits for the preview to end.
    void previewed(const FileRow& row) {
        // A preview that is turned down at once never becomes busy, so the wait ends immediately.
        // Callers have to look at the error or the URL to learn what happened.
        root->preview(row, Pane::remote);
        EXPECT_TRUE(driver.runUntil([&] { return !root->previewBusy(); }));
    }
    std::vector<std::string> previewFolders() const { return entriesOf(previews); }

    const std::string previews = folder.file("previews");
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
};

TEST_F(PreviewTest, TheFirstWindowRemovesOnlyOurOwnLeftoverPreviewFolders) {
    struct Leftover {
        std::string name;
        mode_t mode;
        bool removed;
    };
    // Only the first meets all conditions: the prefix, something after it, and mode 0700. Each of
    // the others breaks one: a mode of 0755, nothing after the prefix, or another name.
    const std::vector<Leftover> leftovers = {
        {"Tervalane-preview-1", 0700, true},
        {"Tervalane-preview-open", 0755, false},
        {"Tervalane-preview-", 0700, false},
        {"Other", 0700, false},
    };
    for (const Leftover& leftover : leftovers) {
        const std::string path = previews + "/" + leftover.name;
        std::filesystem::create_directories(path);
        testing::writeLocalFile(path + "/file", "x");
        ::chmod(path.c_str(), leftover.mode);
    }
    // A folder holding a folder, and a link to a folder of ours.
    std::filesystem::create_directories(previews + "/Tervalane-preview-2/inner");
    ::chmod((previews + "/Tervalane-preview-2").c_str(), 0700);
    // The target lies outside the preview folder and is reached only through a link whose name and
    // target mode would both fit. If the clean-up followed the link, the file kept would be lost.
    const std::string target = folder.file("target");
    std::filesystem::create_directories(target);
    ::chmod(target.c_str(), 0700);
    testing::writeLocalFile(target + "/kept", "x");
    std::filesystem::create_directory_symlink(target, previews + "/Tervalane-preview-link");

    // The leftovers are complete before the workspace starts, since the removal happens once, as
    // the first window starts up.
    WorkspaceModel& workspace = begin();
    // Both waits come before the checks, so that a removal still under way is not mistaken for a
    // folder that was kept.
    driver.finish(workspace.restoreFolderOnce());
    testing::settleStoreCalls(driver, workspace);
    for (const Leftover& leftover : leftovers)
        EXPECT_EQ(std::filesystem::exists(previews + "/" + leftover.name), !leftover.removed)
            << leftover.name;
    EXPECT_TRUE(std::filesystem::exists(previews + "/Tervalane-preview-2/inner"));
    EXPECT_TRUE(std::filesystem::exists(target + "/kept"));
    EXPECT_TRUE(std::filesystem::is_symlink(previews + "/Tervalane-preview-link"));
}

// OpenSSH serving a 3 MiB file, a small one, a folder and a link.
class PreviewingOverSFTP : public PreviewTest {
protected:
    // The files are made before connecting, so the listing that comes with the connection already
    // has them as rows.
    PreviewingOverSFTP() {
        testing::writeTextFile(server.server().rootFile("big.bin"), bigContent);
        testing::writeTextFile(server.server().rootFile("small.txt"), "small");
        std::filesystem::create_directories(server.server().rootFile("Folder"));
        std::filesystem::create_symlink("small.txt", server.server().rootFile("link"));
        WorkspaceModel& workspace = begin();
        EXPECT_EQ(connectTo(driver, workspace, server.connection()), nullptr);
    }

    // 3 MiB is 3072 KiB, so at the 16 KiB/s one test sets, the download would take about 192
    // seconds. That leaves ample time to cancel it.
    const std::string bigContent = testing::patternedBytes(3 * 1024 * 1024);
    testing::ServerConnection server{testing::Server::openSsh};
};

TEST_F(PreviewingOverSFTP, DownloadsIntoAPrivateFolderThatGoesWhenThePreviewMovesOn) {
    previewed(remoteRow("big.bin"));
    ASSERT_EQ(root->error(), std::nullopt);
    ASSERT_TRUE(root->previewURL());
    // Copied, because the workspace replaces its URL when the next preview arrives.
    const std::string first = *root->previewURL();
    const std::string firstFolder = parentOf(first);
    EXPECT_EQ(parentOf(firstFolder), previews);
    EXPECT_TRUE(
        std::filesystem::path(firstFolder).filename().string().starts_with("Tervalane-preview-"));
    struct stat status {};
    // lstat does not follow links, so this is the mode of the folder itself. 0700 lets only its
    // owner in.
    ASSERT_EQ(::lstat(firstFolder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // The file is alone in its folder, so the download left no partial or helper file beside it.
    EXPECT_EQ(entriesOf(firstFolder), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(readAll(first), bigContent);
    EXPECT_EQ(root->previewToken(), nullptr);

    // The first folder is gone before the second URL is published.
    std::vector<std::pair<std::optional<std::string>, bool>> seen;
    // Each change notes the URL together with whether the old folder exists at that moment. The
    // end state alone could not show which of the two steps came first.
    auto watch = QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        seen.emplace_back(root->previewURL(), std::filesystem::exists(firstFolder));
    });
    previewed(remoteRow("small.txt"));
    QObject::disconnect(watch);
    ASSERT_TRUE(root->previewURL());
    const std::string second = *root->previewURL();
    EXPECT_EQ(readAll(second), "small");
    EXPECT_FALSE(std::filesystem::exists(firstFolder));
    for (const auto& [url, firstExists] : seen) {
        // Entries with the old URL are passed over, since its folder may rightly exist until the
        // URL changes.
        if (url == second) {
            EXPECT_FALSE(firstExists) << "the new URL came while the old folder was there";
        }
    }
    EXPECT_EQ(previewFolders().size(), 1u);

    // The same URL keeps the folder, none deletes it.
    root->setPreviewURL(second);
    EXPECT_TRUE(std::filesystem::exists(second));
    root->setPreviewURL(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(parentOf(second)));
    EXPECT_TRUE(previewFolders().empty());
}

TEST_F(PreviewingOverSFTP, ALocalPreviewEndsTheServerPreviewsFolder) {
    std::filesystem::create_directories(folder.file("local"));
    testing::writeLocalFile(folder.file("local/here.txt"), "here");
    // The choice has to succeed for the local rows to be there. The folder holds one file, so row
    // 0 below is here.txt.
    ASSERT_EQ(testing::LocalChoice(*root, folder.file("local")).outcome(driver), "success");
    previewed(remoteRow("small.txt"));
    ASSERT_EQ(previewFolders().size(), 1u);

    root->preview(root->localRows().at(0), Pane::local);
    // No wait is needed, as a local preview is published within the call. The URL is the original
    // file, not a copy.
    EXPECT_EQ(root->previewURL(), folder.file("local/here.txt"));
    EXPECT_TRUE(previewFolders().empty());
}

TEST_F(PreviewingOverSFTP, ACancelledPreviewEndsSilentlyAndLeavesNothing) {
    previewed(remoteRow("small.txt"));
    // A finished preview is set up first, to show that cancelling a later one leaves the URL and
    // its folder as they were.
    const std::optional<std::string> kept = root->previewURL();
    ASSERT_TRUE(kept);
    const std::vector<std::string> before = previewFolders();

    // 16 KiB/s: the 3 MiB file is still arriving when it is cancelled.
    root->setBandwidthKiB(16);
    root->preview(remoteRow("big.bin"), Pane::remote);
    ASSERT_TRUE(root->previewBusy());
    ASSERT_TRUE(root->previewToken());
    // Waits for the second folder to appear, so that the cancel hits a download that has something
    // to clean up.
    ASSERT_TRUE(driver.runUntil([&] { return previewFolders().size() > before.size(); }));
    root->previewToken()->cancel();
    ASSERT_TRUE(driver.runUntil([&] { return !root->previewBusy(); }));
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->previewURL(), kept);
    EXPECT_EQ(previewFolders(), before);
    EXPECT_EQ(root->previewToken(), nullptr);
}

TEST_F(PreviewingOverSFTP, AFileChangedAfterTheListingIsNotDownloaded) {
    // The pane is not listed again, so its row still describes the 5 bytes of "small" while the
    // server now has the 10 of "longer now".
    testing::writeTextFile(server.server().rootFile("small.txt"), "longer now");
    previewed(remoteRow("small.txt"));
    EXPECT_EQ(root->error(), description(TervalaneError::Case::changedSource));
    EXPECT_EQ(root->previewURL(), std::nullopt);
    EXPECT_TRUE(previewFolders().empty());
}

TEST_F(PreviewingOverSFTP, WaitsForWorkInAnyWorkspaceButNotForListings) {
    WorkspaceModel& child = root->registerChild();
    // The flag is set on the child while the root asks for the preview, so the root has to look
    // beyond its own state.
    child.setChangingFiles(true);
    root->preview(remoteRow("small.txt"), Pane::remote);
    EXPECT_FALSE(root->previewBusy()) << "a child changes files";
    child.setChangingFiles(false);

    // Folders, links and busy panes: nothing at all.
    for (const char* name : {"Folder", "link"}) {
        root->preview(remoteRow(name), Pane::remote);
        EXPECT_FALSE(root->previewBusy()) << name;
    }
    EXPECT_EQ(root->error(), std::nullopt);

    // A busy local pane is only a listing, so the preview goes ahead.
    child.setLocalBusy(true);
    previewed(remoteRow("small.txt"));
    EXPECT_TRUE(root->previewURL());
    child.setLocalBusy(false);
    root->releaseChild(child.windowID());
}

TEST_F(PreviewingOverSFTP, OpensFoldersButNoLinkAndNoFileBeforeTheQueueIsOpen) {
    EXPECT_TRUE(root->canOpen(remoteRow("Folder"), Pane::remote));
    EXPECT_FALSE(root->canOpen(remoteRow("link"), Pane::remote));
    EXPECT_FALSE(root->canOpen(remoteRow("small.txt"), Pane::remote));

    // The focus starts on the other pane, so finding it on the remote one later shows that open()
    // moved it.
    root->setFocusedPane(Pane::local);
    root->open(remoteRow("Folder"), Pane::remote);
    EXPECT_TRUE(root->remoteBusy());
    testing::settle(driver, *root);
    EXPECT_EQ(root->focusedPane(), Pane::remote);
    EXPECT_EQ(root->remotePath(), server.parent().appending("Folder"));
    // The folder that was left becomes the single step back.
    EXPECT_EQ(root->remoteBack(), std::vector<RemotePath>{server.parent()});
}

TEST_F(PreviewingOverSFTP, CopiesTheServerPathAndAddress) {
    const Connection& connection = server.connection();
    std::string parentPath;
    const RemotePath parent = server.parent();
    // Joins the components by hand, so the expected text does not come from the code under test: a
    // and b give "/a/b", and the root gives an empty string.
    for (const std::string& component : parent.components())
        parentPath += "/" + component;
    const std::string folderPath = parentPath + "/Folder";
    // The last argument picks the form: false copies the plain path, true the full address.
    root->copyLocation(remoteRow("Folder"), Pane::remote, false);
    root->copyLocation(remoteRow("Folder"), Pane::remote, true);
    root->copyLocation(remoteRow("small.txt"), Pane::remote, true);
    // Not the default port, so it is given; a folder ends in "/".
    const std::string origin =
        "sftp://" + connection.host() + ":" + std::to_string(connection.port());
    EXPECT_EQ(clipboard->texts, (std::vector<std::string>{folderPath, origin + folderPath + "/",
                                                          origin + parentPath + "/small.txt"}));
}

Connection plainFTP(const testing::ScriptedFtpServer& server) {
    return Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                      server.account().password, true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

// The scripted server, whose listings and replies say what a test needs.
class PreviewingOverFTP : public PreviewTest {
protected:
    // The server is created here and not with the fixture, because each test first decides on its
    // listings and replies. Nothing may use it before this call.
    void connect(testing::ScriptedFtpServer::Options options) {
        server.emplace(options);
        WorkspaceModel& workspace = begin();
        EXPECT_EQ(connectTo(driver, workspace, plainFTP(*server)), nullptr);
    }

    std::optional<testing::ScriptedFtpServer> server;
};

TEST_F(PreviewingOverFTP, PreviewsUpTo512MiBExactly) {
    testing::ScriptedFtpServer::Options options;
    // 512 MiB is 512 * 1024 * 1024 = 536870912 bytes, so limit.bin is exactly at the limit and
    // over.bin one byte above it.
    options.listings["MLSD"] = "type=file;size=536870912;modify=20240102030405; limit.bin\r\n"
                               "type=file;size=536870913;modify=20240102030405; over.bin\r\n";
    connect(options);
    ASSERT_EQ(root->remotePath(), RemotePath::root());

    root->preview(remoteRow("over.bin"), Pane::remote);
    // The size in the row is enough to refuse, so the message is there before the loop runs and no
    // download starts.
    EXPECT_EQ(root->error(), limitText);
    EXPECT_FALSE(root->previewBusy());

    // Clears the message of over.bin, so the later check for no error speaks of limit.bin alone.
    root->setError(std::nullopt);
    root->preview(remoteRow("limit.bin"), Pane::remote);
    EXPECT_TRUE(root->previewBusy());
    ASSERT_TRUE(root->previewToken());
    // Being accepted is all that matters here, so the download is stopped at once.
    root->previewToken()->cancel();
    ASSERT_TRUE(driver.runUntil([&] { return !root->previewBusy(); }));
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_TRUE(previewFolders().empty());

    // A server row in the root folder copies "/" and its name.
    root->copyLocation(remoteRow("limit.bin"), Pane::remote, false);
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"/limit.bin"});
}

TEST_F(PreviewingOverFTP, ANamesOnlyEntryWhoseSizeIsRefusedHasNoKnownSize) {
    testing::ScriptedFtpServer::Options options;
    options.namesOnlyList = true;
    // The listing learns a size; every later SIZE is refused, and no time is
    // ever told.
    options.replies = {{"MLSD", "500 Unknown command."},
                       {"SIZE", "213 5", 1},
                       {"SIZE", "502 Not implemented."},
                       {"MDTM", "502 Not implemented."}};
    connect(options);
    // Written only after connecting, when the server exists. The first listing therefore had no
    // file to ask about, and the single "213 5" is left for the refresh, where it fits the five
    // bytes of "named".
    testing::writeTextFile(server->rootFile("named.txt"), "named");
    root->refresh(Pane::remote);
    testing::settle(driver, *root);
    const FileRow named = remoteRow("named.txt");
    // Confirms the starting point: a row from a names-only listing that still counts as a file.
    // Without it, the error below could have another cause.
    ASSERT_TRUE(named.remoteEntry && named.remoteEntry->namesOnly.value_or(false));
    ASSERT_EQ(named.kind(), EntryKind::file);

    previewed(named);
    EXPECT_EQ(root->error(), description(TervalaneError::Case::unknownSize));
    EXPECT_EQ(root->previewURL(), std::nullopt);
    EXPECT_TRUE(previewFolders().empty());
}

TEST_F(PreviewingOverFTP, AnUnknownEntryOpensAsAFolderOnlyFromANamesOnlyListing) {
    testing::ScriptedFtpServer::Options options;
    options.namesOnlyList = true;
    // With MLSD refused, the listing gives names only, and with SIZE and MDTM refused as well
    // nothing tells a file from a folder. The entry stays unknown.
    options.replies = {{"MLSD", "500 Unknown command."},
                       {"SIZE", "502 Not implemented."},
                       {"MDTM", "502 Not implemented."}};
    connect(options);
    std::filesystem::create_directories(server->rootFile("maybe"));
    root->refresh(Pane::remote);
    testing::settle(driver, *root);
    FileRow maybe = remoteRow("maybe");
    ASSERT_EQ(maybe.kind(), EntryKind::unknown);
    // An unknown entry may be a folder, and opening it is the way to find out.
    EXPECT_TRUE(root->canOpen(maybe, Pane::remote));
    root->open(maybe, Pane::remote);
    testing::settle(driver, *root);
    EXPECT_EQ(root->remotePath(), RemotePath::absolute("/maybe"));

    // The same entry as if a full listing had shown it.
    maybe.remoteEntry->namesOnly = false;
    // Only namesOnly differs from the row that could be opened above, so that flag alone decides
    // the answer.
    root->setRemoteRows({maybe});
    EXPECT_FALSE(root->canOpen(maybe, Pane::remote));
}

} // namespace
} // namespace tervalane
