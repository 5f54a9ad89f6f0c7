/*
 * Opens server files in a desktop editor through local working copies, then lists, publishes,
 * exports and discards those copies, all against a running SSH server. A test needs a connected
 * workspace with a visible window and a preferred editor before editRemote() can produce a
 * RemoteEdit, whose "Working" file is what the editor receives. Later steps act on that record:
 * loadEdits() checks the copies again, publishEdit() sends one back to the server, and
 * RemoteEditManagement handles it locally. changingFiles() is set while such file work runs, so
 * tests pump the driver until it clears.
 */
#include "store/StoreFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/EditorApplicationAccess.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/RemoteEditManagement.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

// Binary mode keeps NUL bytes and line ends as they are. A file that cannot be opened reads as an
// empty string.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A workspace connected to OpenSSH in a visible window, with a desktop
// editor whose program writes down what it was started with: its arguments
// (NUL-terminated) and the descriptors above 2 it inherited.
class RemoteEditing : public testing::WorkspaceTest {
protected:
    RemoteEditing() {
        // Desktop entries are also looked up below this path, so pointing it into the test folder
        // keeps the machine's installed applications out of the tests.
        environment.set("XDG_DATA_DIRS", folder.file("system"));
        std::filesystem::create_directories(folder.file(".local/share/applications"));
        const std::string program = folder.file("record-editor");
        // The program lists its descriptors before opening any output. The arguments go to a .part
        // file that is renamed at the end, so once the .args file exists it is complete, and so is
        // the .fds file written before it.
        testing::writeTextFile(program,
                               "#!/usr/bin/python3\n"
                               "import os, sys\n"
                               "fds = []\n"
                               "for fd in range(3, 1024):\n"
                               "    try:\n"
                               "        os.fstat(fd)\n"
                               "        fds.append(str(fd))\n"
                               "    except OSError:\n"
                               "        pass\n"
                               "with open(sys.argv[0] + '.fds', 'w') as out:\n"
                               "    out.write(' '.join(fds))\n"
                               "with open(sys.argv[0] + '.args.part', 'wb') as out:\n"
                               "    for argument in sys.argv[1:]:\n"
                               "        out.write(os.fsencode(argument) + b'\\0')\n"
                               "os.rename(sys.argv[0] + '.args.part', sys.argv[0] + '.args')\n");
        // The desktop entry starts the script directly, so it needs the execute permission.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        editorEntry = folder.file(".local/share/applications/org.example.Recorder.desktop");
        // %f stands for a single file, so the program is handed one path per start.
        testing::writeTextFile(editorEntry, "[Desktop Entry]\nType=Application\nName=Recorder\n"
                                            "Exec=" +
                                                program + " %f\n");
        recorded = program + ".args";
    }

    // Server files must be created before this call if the first listing is to show them. The
    // check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    WorkspaceModel& connected() {
        WorkspaceModel& workspace = start();
        workspace.setWorkspaceWindow(&window);
        EXPECT_EQ(testing::connectTo(driver, workspace, server.connection(), server.parent()),
                  nullptr);
        return workspace;
    }
    // A missing row is recorded as a failure and gives an empty optional. A caller that
    // dereferences the result at once relies on the row being listed.
    std::optional<FileRow> rowNamed(WorkspaceModel& workspace, const std::string& name) {
        for (const FileRow& row : workspace.remoteRows())
            if (row.name() == name)
                return row;
        ADD_FAILURE() << "no row " << name;
        return std::nullopt;
    }
    void preferRecorder(WorkspaceModel& workspace) {
        workspace.editorPreferences().setDefault(
            EditorApplicationAccess::selected(editorEntry)->savedApplication(), std::nullopt);
    }

    testing::ServerConnection server{testing::Server::openSsh};
    testing::TestWindow window;
    std::string editorEntry;
    std::string recorded;
};

TEST_F(RemoteEditing, TheEditorGetsTheWorkingFileAsOneArgumentAndNoDescriptor) {
    // Each name would break a careless launch in its own way: a space splits, a leading dash looks
    // like an option, $(x) and quotes mean something to a shell, and the last is an e followed by
    // a combining accent, whose bytes must not be normalised.
    const std::vector<std::string> names{"a b.txt", "-rf.txt", "$(x).txt", "\"q\".txt",
                                         "e\xcc\x81.txt"};
    for (const std::string& name : names)
        testing::writeTextFile(server.server().rootFile(name), "contents of " + name);
    WorkspaceModel& workspace = connected();
    preferRecorder(workspace);
    // A descriptor of ours without close-on-exec must still not reach the editor.
    const int leaked = ::open(editorEntry.c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Output left from the previous name would satisfy the wait below before the new editor
        // has run.
        std::filesystem::remove(recorded);
        const std::optional<FileRow> row = rowNamed(workspace, name);
        ASSERT_TRUE(row);
        int shown = 0;
        workspace.editRemote(*row, true, [&] { ++shown; });
        EXPECT_TRUE(workspace.changingFiles());
        // Both conditions are needed: the editor is a process of its own and may write its record
        // before or after the workspace finishes.
        ASSERT_TRUE(driver.runUntil(
            [&] { return !workspace.changingFiles() && std::filesystem::exists(recorded); }));
        EXPECT_EQ(workspace.error(), std::nullopt);
        EXPECT_EQ(shown, 1);
        ASSERT_TRUE(workspace.selectedRemoteEditID());
        // The newly opened copy is found through the selection, so this also checks that opening a
        // file selects its record.
        const auto edit = std::find_if(
            workspace.edits().begin(), workspace.edits().end(),
            [&](const RemoteEdit& one) { return one.id() == *workspace.selectedRemoteEditID(); });
        ASSERT_NE(edit, workspace.edits().end());
        const std::string working = edit->file("Working");
        // One path and one NUL means exactly one argument. A name split at its space would leave
        // two NULs.
        EXPECT_EQ(contents(recorded), working + std::string(1, '\0'));
        EXPECT_EQ(contents(working), "contents of " + name);
        // Cutting the five characters of ".args" gives the program's path again. An empty list
        // means that nothing above descriptor 2 was inherited, the one opened above included.
        EXPECT_EQ(contents(recorded.substr(0, recorded.size() - 5) + ".fds"), "");
    }
    ::close(leaked);
    EXPECT_EQ(workspace.edits().size(), names.size());
    EXPECT_EQ(workspace.remoteEditPresentations().size(), names.size());
}

TEST_F(RemoteEditing, TheCommandIsTakenOnlyForAPlainServerFileOfAnIdleShownWindow) {
    testing::writeTextFile(server.server().rootFile("plain.txt"), "plain");
    std::filesystem::create_directories(server.server().rootFile("folder"));
    std::filesystem::create_symlink("plain.txt", server.server().rootFile("link"));
    WorkspaceModel& workspace = connected();
    preferRecorder(workspace);
    const FileRow plain = *rowNamed(workspace, "plain.txt");
    FileRow unsized = plain;
    // The name and kind match the listed row but the size is missing, so the row is no longer
    // equal to the one in the pane.
    unsized.remoteEntry = RemoteEntry("plain.txt", EntryKind::file, std::nullopt);

    struct Case {
        const char* name;
        std::optional<FileRow> row;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // Each case changes one condition, so a refusal can be put down to it. The first three vary
    // the row; the other four keep the plain file and vary the window or the workspace.
    const std::vector<Case> refused{
        {"a folder", rowNamed(workspace, "folder"), [] {},
         [] {
         }},
        {"a link", rowNamed(workspace, "link"), [] {},
         [] {
         }},
        {"a row the pane does not show", unsized, [] {},
         [] {
         }},
        {"a sheet on the window", plain, [&] { window.sheet = true; },
         [&] {
             window.sheet = false;
         }},
        {"an application-modal window", plain, [&] { window.modal = true; },
         [&] {
             window.modal = false;
         }},
        {"a hidden window", plain, [&] { window.visible = false; },
         [&] {
             window.visible = true;
         }},
        {"files changing elsewhere", plain, [&] { workspace.setChangingFiles(true); },
         [&] {
             workspace.setChangingFiles(false);
         }},
    };
    for (const Case& attempt : refused) {
        SCOPED_TRACE(attempt.name);
        ASSERT_TRUE(attempt.row);
        attempt.arrange();
        // These refusals are silent and immediate: no operation token, no error and no call of the
        // shown callback, all checked without pumping the driver.
        workspace.editRemote(*attempt.row, true, [] { ADD_FAILURE() << "shown"; });
        EXPECT_FALSE(workspace.fileOperationToken());
        EXPECT_EQ(workspace.error(), std::nullopt);
        // Without the undo, the next case would be refused for this case's reason.
        attempt.undo();
    }

    // Edit without a preferred editor says the settings changed.
    workspace.editorPreferences().setDefault(
        std::nullopt, workspace.editorPreferences().settings().defaultEditor);
    workspace.editRemote(plain, true, [] {});
    EXPECT_EQ(workspace.error(),
              EditorPreferencesFailure(EditorPreferencesFailure::Case::changed).description());
    EXPECT_FALSE(workspace.fileOperationToken());
}

TEST_F(RemoteEditing, LoadingListsEveryCopyAndReportsOnlyWhatItStillOwes) {
    testing::writeTextFile(server.server().rootFile("one.txt"), "1");
    testing::writeTextFile(server.server().rootFile("two.txt"), "2");
    WorkspaceModel& workspace = connected();
    preferRecorder(workspace);
    for (const char* name : {"one.txt", "two.txt"}) {
        // The recorder's output is removed, but the wait below needs only the workspace to finish,
        // as this test does not look at what the editor received.
        std::filesystem::remove(recorded);
        workspace.editRemote(*rowNamed(workspace, name), true, [] {});
        ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
        ASSERT_EQ(workspace.error(), std::nullopt);
    }
    ASSERT_EQ(workspace.edits().size(), 2u);

    // Nothing new: no change is published.
    int changes = 0;
    QObject::connect(&workspace, &WorkspaceModel::changed, [&] { ++changes; });
    // The copies were just listed by editRemote(), so this load finds the same state and must not
    // signal a change.
    driver.finish(workspace.loadEdits());
    EXPECT_EQ(changes, 0);

    // Two loads back to back: the first gives way without an error.
    std::filesystem::remove(workspace.edits().front().file("Working"));
    QCoro::Task<> first = workspace.loadEdits();
    QCoro::Task<> second = workspace.loadEdits();
    // finish() rethrows what a task throws, as the damaged record below relies on, so returning
    // normally proves that the overtaken load ended without an error.
    driver.finish(std::move(first));
    driver.finish(std::move(second));
    const RemoteEdit& gone = workspace.edits().front();
    const std::optional<RemoteEditPresentation> shown = workspace.presentation(gone);
    ASSERT_TRUE(shown);
    // A copy that could be checked has a review; one that could not has a problem text in its
    // place.
    EXPECT_FALSE(shown->review);
    ASSERT_TRUE(shown->problem);
    EXPECT_TRUE(shown->problem->starts_with("Working copy needs review. ")) << *shown->problem;
    EXPECT_TRUE(workspace.presentation(workspace.edits().back())->review);

    // A damaged record fails the load and leaves the list as it was.
    const std::vector<RemoteEdit> before = workspace.edits();
    // The bad bytes go in under a fresh ID, leaving both good records untouched. The load still
    // fails as a whole and does not skip the one it cannot read.
    workspace.store()->put("edit", Uuid::random().text(), Bytes{'{', 'x'});
    EXPECT_THROW(driver.finish(workspace.loadEdits()), std::exception);
    EXPECT_EQ(workspace.edits().size(), before.size());
}

TEST_F(RemoteEditing, PublishingAsksForTheCopysOwnAccountAndAnIdleWorkspace) {
    testing::writeTextFile(server.server().rootFile("page.html"), "old");
    WorkspaceModel& workspace = connected();
    preferRecorder(workspace);
    workspace.editRemote(*rowNamed(workspace, "page.html"), true, [] {});
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
    ASSERT_EQ(workspace.edits().size(), 1u) << workspace.error().value_or("");
    const RemoteEdit edit = workspace.edits().front();
    // The file changes outside the workspace, as it would when an editor saves it, so the copies
    // have to be loaded again before publishing.
    testing::writeTextFile(edit.file("Working"), "new");
    driver.finish(workspace.loadEdits());

    std::vector<std::string> failures;
    // Collecting the texts lets the test count failures after each step: one, then two, and still
    // two after the publish that succeeds.
    const auto record = [&](const std::string& text) {
        failures.push_back(text);
    };
    // Setting the flag by hand stands in for other file work. The refusal arrives during the call
    // itself, so the flag can be cleared straight afterwards.
    workspace.setChangingFiles(true);
    workspace.publishEdit(edit, std::nullopt, record);
    workspace.setChangingFiles(false);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Open a workspace connected to the original server account and wait "
                           "for current work to finish.");

    // The list was loaded for another saved state.
    RemoteEdit older = edit;
    // The ID stays the same and one saved field differs, which is enough for the record to be
    // refused as out of date.
    older.detail = "something else";
    workspace.publishEdit(older, std::nullopt, record);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1], StoreFailure(StoreFailure::Case::editChanged).description());

    // The record is taken from the list again, since a publish is accepted only for the state the
    // list currently holds.
    const RemoteEdit current = workspace.edits().front();
    workspace.publishEdit(current, std::nullopt, record);
    EXPECT_TRUE(workspace.changingFiles());
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
    // Both panes are listed again afterwards.
    testing::settle(driver, workspace);
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(contents(server.server().rootFile("page.html")), "new");
}

// Local housekeeping of one opened working copy through the window's
// controller, with the window's folder chooser answered by the test.
class ManagingAWorkingCopy : public RemoteEditing {
protected:
    // The order matters: the working copy must exist before a test can act on it, and the
    // controller gets its chooser and a visible window before the first prepare(). A failed ASSERT
    // in SetUp() keeps the test body from running.
    void SetUp() override {
        testing::writeTextFile(server.server().rootFile("notes.txt"), "server notes");
        workspace = &connected();
        preferRecorder(*workspace);
        workspace->editRemote(*rowNamed(*workspace, "notes.txt"), true, [] {});
        ASSERT_TRUE(driver.runUntil([&] { return !workspace->changingFiles(); }));
        ASSERT_EQ(workspace->edits().size(), 1u);
        management = std::make_unique<RemoteEditManagement>(*workspace);
        management->setFolderChooser(chooser);
        management->attach(&window);
        management->setVisible(true);
    }
    // Refers into the workspace's list, which a load or a removal can replace, so the tests call
    // this anew at each use.
    const RemoteEdit& edit() const { return workspace->edits().front(); }
    // Starts an action and waits for its check to end in one of two ways: a request is waiting for
    // confirmation, or the controller is idle again because the action was turned down. Callers
    // tell them apart by request().
    void reviewed(RemoteEditManagement::Action action) {
        management->prepare(action, edit());
        EXPECT_TRUE(management->busy());
        EXPECT_EQ(management->phase(), "Checking working copy…");
        ASSERT_TRUE(driver.runUntil([&] { return !management->busy() || management->request(); }));
    }

    WorkspaceModel* workspace = nullptr;
    std::unique_ptr<RemoteEditManagement> management;
    std::shared_ptr<testing::RecordingChooser> chooser =
        std::make_shared<testing::RecordingChooser>();
};

TEST_F(ManagingAWorkingCopy, ExportsIntoTheChosenFolderUnderTheConfirmedName) {
    testing::writeTextFile(edit().file("Working"), "edited notes");
    // The record must match the edited file before it is reviewed, so the copies are loaded again
    // first.
    driver.finish(workspace->loadEdits());
    reviewed(RemoteEditManagement::Action::exportCopy);
    ASSERT_TRUE(management->request());
    EXPECT_EQ(management->phase(), "Reviewing working copy…");
    // Confirming uses up the request and fixes the file name. The folder is asked for afterwards,
    // once reviewDismissed() has reported that the sheet is gone.
    management->confirm(*management->request(), "notes copy.txt");
    EXPECT_FALSE(management->request());
    management->reviewDismissed();
    ASSERT_EQ(chooser->opened.size(), 1u);
    EXPECT_EQ(chooser->opened[0].request.prompt, "Export");
    EXPECT_EQ(chooser->opened[0].request.message,
              "Choose a folder for “notes copy.txt”. An existing file will be kept.");
    const std::string into = folder.file("exports");
    std::filesystem::create_directories(into);
    // The answer starts the export at once: the workspace already counts as changing files before
    // the driver runs.
    chooser->opened[0].answer(into);
    EXPECT_TRUE(workspace->changingFiles());
    ASSERT_TRUE(driver.runUntil([&] { return !management->busy(); }));
    EXPECT_EQ(management->issue(), std::nullopt);
    EXPECT_EQ(management->notice(), "Exported local copy: " + into + "/notes copy.txt");
    EXPECT_EQ(contents(into + "/notes copy.txt"), "edited notes");
    // The flag and the token must both be given back at the end, or later file work would be
    // refused.
    EXPECT_FALSE(workspace->changingFiles());
    EXPECT_FALSE(workspace->fileOperationToken());

    // A second export of that name keeps the existing file.
    reviewed(RemoteEditManagement::Action::exportCopy);
    management->confirm(*management->request(), "notes copy.txt");
    management->reviewDismissed();
    // The chooser keeps its earlier entries, so the second export's question is the last one and
    // no longer the first.
    chooser->opened.back().answer(into);
    ASSERT_TRUE(driver.runUntil([&] { return !management->busy(); }));
    EXPECT_EQ(management->issue(),
              TervalaneError(TervalaneError::Case::destinationExists).description());
    EXPECT_EQ(contents(into + "/notes copy.txt"), "edited notes");
}

TEST_F(ManagingAWorkingCopy, RefusesQuietlyOrSaysWhyTheActionDoesNotApply) {
    // Not while the window shows a sheet, files change, or the record the
    // window shows is another state than the list's.
    window.sheet = true;
    management->prepare(RemoteEditManagement::Action::trash, edit());
    // prepare() sets busy() as soon as it accepts an action, so an idle controller right after the
    // call means it was refused before any check began.
    EXPECT_FALSE(management->busy());
    window.sheet = false;
    workspace->setChangingFiles(true);
    management->prepare(RemoteEditManagement::Action::trash, edit());
    EXPECT_FALSE(management->busy());
    workspace->setChangingFiles(false);
    RemoteEdit stale = edit();
    stale.detail = "another state";
    management->prepare(RemoteEditManagement::Action::trash, stale);
    EXPECT_FALSE(management->busy());
    EXPECT_EQ(management->issue(), std::nullopt);

    // Unlike the refusals above, this action is accepted and checked first, which is why it ends
    // with a reason.
    reviewed(RemoteEditManagement::Action::recover);
    EXPECT_FALSE(management->busy());
    EXPECT_EQ(management->issue(), "This working copy has no interrupted local operation.");
    // Cleared so that the next check cannot be met by this message.
    management->clearIssue();

    // An unchanged copy has nothing to discard.
    reviewed(RemoteEditManagement::Action::discard);
    EXPECT_FALSE(management->busy());
    EXPECT_TRUE(management->issue());

    // The sheet closed without confirming ends the attempt without a word.
    management->clearIssue();
    reviewed(RemoteEditManagement::Action::exportCopy);
    ASSERT_TRUE(management->request());
    // Without a preceding confirm(), reviewDismissed() ends the attempt; after one, the same call
    // goes on to the next step.
    management->dismissRequest();
    management->reviewDismissed();
    EXPECT_FALSE(management->busy());
    EXPECT_EQ(management->issue(), std::nullopt);
    EXPECT_EQ(management->notice(), std::nullopt);
}

TEST_F(ManagingAWorkingCopy, MovingToTheTrashRemovesTheCopyFromTheList) {
    // The desktop trash lies below this directory, so setting it keeps the moved copy inside the
    // test folder and out of the user's own trash.
    environment.set("XDG_DATA_HOME", folder.file(".local/share"));
    reviewed(RemoteEditManagement::Action::trash);
    ASSERT_TRUE(management->request()) << management->issue().value_or("");
    management->confirm(*management->request(), "notes.txt");
    management->reviewDismissed();
    ASSERT_TRUE(driver.runUntil([&] { return !management->busy(); }));
    EXPECT_EQ(management->issue(), std::nullopt);
    EXPECT_TRUE(management->notice());
    // The test does not call loadEdits() here: the controller itself must have the list updated by
    // the time it is idle.
    EXPECT_TRUE(workspace->edits().empty());
    // Only the local copy is moved; the file on the server keeps its contents.
    EXPECT_EQ(contents(server.server().rootFile("notes.txt")), "server notes");
}

} // namespace
} // namespace tervalane
