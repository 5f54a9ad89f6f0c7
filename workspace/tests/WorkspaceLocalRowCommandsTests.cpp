#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace tervalane {
namespace {

using testing::LocalChoice;
using testing::writeLocalFile;
using Pane = WorkspaceModel::Pane;

// Spelled out rather than taken from the workspace, so a change of wording there has to be
// repeated here.
const std::string changedText = "This item has changed. Refresh the folder and select it again.";

// Keeps each text instead of just the last, so a test can also show that nothing was copied.
class RecordingClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Both lists grow by one in each call, so equal positions belong to the same request.
class RecordingPresenter final : public FileInfoPresenter {
public:
    void show(const FileInfoRequest& request, WorkspaceWindow* window) override {
        shown.push_back(request);
        windows.push_back(window);
    }
    std::vector<FileInfoRequest> shown;
    std::vector<WorkspaceWindow*> windows;
};

// Stands for a key window without sheets or modal windows. Visibility is the one thing a test can
// change, so no other window state can cause a refusal.
class TestWindow final : public WorkspaceWindow {
public:
    bool visible = true;
    bool isVisible() const override { return visible; }
    bool isKey() const override { return true; }
    bool hasAttachedSheet() const override { return false; }
    bool appModalWindowOpen() const override { return false; }
    QObject* focusOwner() const override { return nullptr; }
};

// A local root holding a file, a folder with a file inside, links to both,
// and a file that will vanish; a stand-in xdg-open on PATH writes down the
// path it was given.
class LocalRowCommands : public testing::WorkspaceTest {
protected:
    LocalRowCommands() {
        std::filesystem::create_directories(rootFolder + "/sub");
        std::filesystem::create_directories(folder.file("bin"));
        writeLocalFile(rootFolder + "/f.txt", "first");
        writeLocalFile(rootFolder + "/gone.txt");
        writeLocalFile(rootFolder + "/sub/inside.txt");
        std::filesystem::create_symlink(rootFolder + "/f.txt", rootFolder + "/link-f");
        std::filesystem::create_symlink(rootFolder + "/sub", rootFolder + "/link-sub");
        // The script writes to a .part file and then renames it. The record thus appears under its
        // final name only when it is complete, and a test polling for it cannot read half a path.
        const std::string opener = folder.file("bin/xdg-open");
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before it becomes executable.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$OPENER_RECORD.part\"\n"
                                 "mv \"$OPENER_RECORD.part\" \"$OPENER_RECORD\"\n";
        ::chmod(opener.c_str(), 0755);
        // The fixture's own bin comes first and hides an installed xdg-open. The system folders
        // stay on the path because the script needs mv.
        environment.set("PATH", folder.file("bin") + ":/usr/bin:/bin");
        environment.set("OPENER_RECORD", record);

        WorkspaceModel& workspace = start();
        workspace.setTextClipboard(clipboard);
        workspace.setFileInfoPresenter(presenter);
        workspace.setWorkspaceWindow(&window);
        // Fatal assertions need a function returning void, so a constructor has to make do with
        // EXPECT.
        EXPECT_EQ(LocalChoice(workspace, rootFolder).outcome(driver), "success");
    }
    // The constructor has started the workspace, so root can be used here without a check.
    ~LocalRowCommands() override { testing::settleStoreCalls(driver, *root); }

    // Returns a copy, so the row keeps the path and identity it was listed with even after the
    // file or the listing has changed.
    FileRow row(const std::string& name) const {
        for (const FileRow& listed : root->localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // What the stand-in opener was given, waiting for it; empty when it was
    // not started.
    std::string opened(bool expectStart) {
        // Waits up to 500 times 20 ms, about ten seconds, for a start that is expected. Otherwise
        // the loop is skipped and the record is read at once; a missing file gives an empty
        // string.
        for (int tries = 0; expectStart && tries < 500 && !std::filesystem::exists(record); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Renaming a second file over the first puts a different file at the same path. Writing into
    // the old one would have kept its identity.
    void replaceWithNewFile(const std::string& path) {
        writeLocalFile(path + ".new", "second");
        std::filesystem::rename(path + ".new", path);
    }

    const std::string rootFolder = folder.file("local/R");
    const std::string record = folder.file("opened");
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    TestWindow window;
};

TEST_F(LocalRowCommands, OnlyFilesAndFoldersOpenAndNeverALink) {
    struct Case {
        const char* name;
        bool opens;
    };
    for (const Case& item :
         {Case{"f.txt", true}, Case{"sub", true}, Case{"link-f", false}, Case{"link-sub", false}})
        EXPECT_EQ(root->canOpen(row(item.name), Pane::local), item.opens) << item.name;

    // Not while the pane lists, nor once the pane no longer shows the row.
    const FileRow file = row("f.txt");
    root->open(row("sub"), Pane::local);
    ASSERT_TRUE(root->localBusy());
    EXPECT_FALSE(root->canOpen(file, Pane::local)) << "while listing";
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    // The file still exists unchanged; what rules it out is that the pane now shows sub.
    EXPECT_FALSE(root->canOpen(file, Pane::local)) << "no longer shown";
    root->open(file, Pane::local);
    EXPECT_EQ(opened(false), "");
}

TEST_F(LocalRowCommands, AFileGoesToTheDesktopAndAFolderIsListed) {
    // Focus starts on the other pane, so the check below proves that opening a row moves it.
    root->setFocusedPane(Pane::remote);
    root->open(row("f.txt"), Pane::local);
    EXPECT_EQ(opened(true), rootFolder + "/f.txt");
    EXPECT_EQ(root->focusedPane(), Pane::local);
    EXPECT_EQ(root->error(), std::nullopt);

    root->open(row("sub"), Pane::local);
    EXPECT_TRUE(root->localBusy());
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    EXPECT_EQ(root->localDirectory(), rootFolder + "/sub");
    EXPECT_EQ(root->localBack(), std::vector<std::string>{rootFolder});
    // Asserted, because the next line reads the first row.
    ASSERT_EQ(root->localRows().size(), 1u);
    EXPECT_EQ(root->localRows()[0].name(), "inside.txt");
}

TEST_F(LocalRowCommands, AChangedOrVanishedItemIsRefusedWithTheChangedText) {
    const FileRow replaced = row("f.txt");
    const FileRow gone = row("gone.txt");
    replaceWithNewFile(rootFolder + "/f.txt");
    std::filesystem::remove(rootFolder + "/gone.txt");

    // One path now leads to a different file and the other to nothing, and both give the same
    // text.
    for (const FileRow& item : {replaced, gone}) {
        root->setError(std::nullopt);
        root->open(item, Pane::local);
        EXPECT_EQ(root->error(), changedText) << item.name();
        // Cleared again between the commands, so that preview has to set the text itself instead
        // of inheriting it from open.
        root->setError(std::nullopt);
        root->preview(item, Pane::local);
        EXPECT_EQ(root->error(), changedText) << item.name();
        EXPECT_EQ(root->previewURL(), std::nullopt);
    }
    EXPECT_EQ(opened(false), "") << "no opener was started";
}

TEST_F(LocalRowCommands, ARowReachedThroughALinkOrOutsideTheRootIsRefusedSilently) {
    // The same file, but sub is now a link to where it moved.
    root->open(row("sub"), Pane::local);
    ASSERT_TRUE(driver.runUntil([&] { return !root->localBusy(); }));
    const FileRow inside = row("inside.txt");
    // Shows that the row is accepted before the move, so the later refusal comes from the link
    // alone.
    ASSERT_EQ(root->authorizedLocalItem(inside), rootFolder + "/sub/inside.txt");
    std::filesystem::rename(rootFolder + "/sub", rootFolder + "/moved");
    std::filesystem::create_symlink(rootFolder + "/moved", rootFolder + "/sub");
    EXPECT_EQ(root->authorizedLocalItem(inside), std::nullopt);
    // Neither command reports anything for a row that is not authorized: no error is set and no
    // opener starts.
    root->open(inside, Pane::local);
    root->preview(inside, Pane::local);
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(opened(false), "");

    // A row of the old root once another folder is the root.
    std::filesystem::create_directories(folder.file("local/Other"));
    ASSERT_EQ(LocalChoice(*root, folder.file("local/Other")).outcome(driver), "success");
    // Built by hand because the pane no longer lists it. Path and identity match the real file, so
    // its place outside the new root is the only ground for refusing it.
    FileRow outside("x", "f.txt", EntryKind::file, 5);
    outside.localURL = rootFolder + "/f.txt";
    outside.identity = FileIdentity::atPath(rootFolder + "/f.txt");
    EXPECT_EQ(root->authorizedLocalItem(outside), std::nullopt);
    EXPECT_EQ(root->error(), std::nullopt);
}

TEST_F(LocalRowCommands, CopiesTheLocalPathButNoAddressAndShowsInfoOnlyInAVisibleWindow) {
    // The last argument asks for the address when true and for the path when false. For a local
    // row the first request leaves the clipboard alone instead of copying the path.
    root->copyLocation(row("f.txt"), Pane::local, true);
    EXPECT_TRUE(clipboard->texts.empty()) << "a local row has no address";
    root->copyLocation(row("f.txt"), Pane::local, false);
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{rootFolder + "/f.txt"});

    window.visible = false;
    root->showInfo(row("f.txt"), Pane::local);
    EXPECT_TRUE(presenter->shown.empty());
    window.visible = true;
    root->showInfo(row("f.txt"), Pane::local);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].row, row("f.txt"));
    EXPECT_EQ(presenter->shown[0].server, std::nullopt);
    EXPECT_EQ(presenter->shown[0].location, rootFolder + "/f.txt");
    EXPECT_EQ(presenter->windows[0], &window);
    // A closed workspace shows no info even though the window object still says it is visible, so
    // both conditions have to hold.
    root->setClosedWindow(true);
    root->showInfo(row("f.txt"), Pane::local);
    EXPECT_EQ(presenter->shown.size(), 1u);
    root->setClosedWindow(false);
}

TEST_F(LocalRowCommands, ALocalPreviewShowsTheFileInPlace) {
    root->preview(row("f.txt"), Pane::local);
    // The preview uses the path of the file itself, not that of a copy.
    EXPECT_EQ(root->previewURL(), rootFolder + "/f.txt");
    // No quiescence applies to a local preview.
    root->setChangingFiles(true);
    // The file still exists in this test. Its preview replaces the earlier one although the
    // workspace is marked as changing files.
    root->preview(row("gone.txt"), Pane::local);
    EXPECT_EQ(root->previewURL(), rootFolder + "/gone.txt");
    root->setChangingFiles(false);
}

} // namespace
} // namespace tervalane
