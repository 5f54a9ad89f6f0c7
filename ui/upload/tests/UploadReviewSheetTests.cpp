/*
 * Drives the upload review sheet, and the file chooser that can come before an upload, against a
 * restored workspace and mostly a live server. The fixture prepares a temporary local folder and
 * the workspace; a test then connects, selects rows or stages a drop, opens the sheet and reads
 * its widgets. Sheet and test share the one workspace, so changing its selection or remote folder
 * while the sheet is open is what makes the sheet stale. Work ends asynchronously, so helpers wait
 * by running the Qt event loop. folderPath() and stage() read the server and need connect() first.
 */
#include "platform/ApplicationSupportFolder.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/DropInbox.h"
#include "ui/upload/DialogUploadFileChooser.h"
#include "ui/upload/UploadItemsDialog.h"
#include "ui/upload/UploadReviewSheet.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its C name, so it stays outside the namespaces; the string
    // holds one pattern per line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Pane = WorkspaceModel::Pane;
using Policy = UploadBatch::ExistingFile;
using testing::Server;

// GoogleTest owns the environment and sets it up before the first test; the variable exists so
// that registration runs during static initialisation.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps references to argc and argv, so both must live as long as it does; locals
    // would dangle.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Compared word for word with the sheet's stale line, so a change of wording there needs the same
// change here.
const QString staleText =
    "The selected items or destination changed. Cancel and review the upload again.";

// A restored workspace showing a local folder, connected to a real server
// whose folder holds A and B, and the sheet opened for it.
class ReviewSheets : public ::testing::Test {
protected:
    ReviewSheets() {
        // Set before the workspace is built, so that home lookups made while it is built or
        // restored already see the temporary folder.
        environment.home(folder.path());
        fs::create_directories(local + "/tree");
        testing::writeLocalFile(local + "/a.txt", "alpha");
        testing::writeLocalFile(local + "/b.txt", "beta");
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        // A constructor can't be a coroutine and so can't await the task; it is held in a member
        // while the wait below runs the event loop.
        restoring = std::make_unique<QCoro::Task<>>(workspace->restoreQueue());
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function in
        // a way a constructor doesn't allow. Set-up therefore goes on after a failure.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->journalReady(); }, 10000));
        testing::LocalChoice choice(*workspace, local);
        EXPECT_TRUE(QTest::qWaitFor([&] { return choice.ended(); }, 10000));
        EXPECT_EQ(choice.outcome(), "success");
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The sheet goes first, while the workspace it was given is intact. Remote work then gets up
    // to 20 seconds to end before the members go, the server ahead of the workspace; the result is
    // dropped, so a timeout here fails no test.
    ~ReviewSheets() override {
        sheet.reset();
        (void)QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000);
    }

    void connect(Server kind, const std::string& start = "") {
        server.emplace(kind);
        // Both folders are made before connecting, so that the first listing can already hold
        // them.
        fs::create_directories(server->server().rootFile("A"));
        fs::create_directories(server->server().rootFile("B"));
        auto outcome =
            testing::startConnecting(*workspace, server->connection(),
                                     RemotePath::absolute(server->server().remotePath(start)));
        // A call count above zero means the attempt has ended, well or badly, so the error is
        // checked separately afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 20000));
        EXPECT_FALSE(outcome->error);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
        // The connection is recorded as recent; its store call ends first.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // No recording task at all counts as finished.
                const auto& recording = workspace->recentUpdateTask();
                return !recording || recording->finished();
            },
            20000));
    }
    // Looks the names up in the local listing and passes the whole set of ids at once. A name
    // without a row adds nothing, so a misspelt one quietly gives a smaller selection.
    void select(std::initializer_list<const char*> names) {
        std::set<std::string> ids;
        for (const char* name : names)
            for (const FileRow& row : workspace->localRows())
                if (row.name() == name)
                    ids.insert(row.id());
        workspace->setLocalSelection(std::move(ids));
    }
    UploadReviewSheet& open() {
        // The new sheet is built before the assignment destroys an old one, so a test opening a
        // second sheet resets the first beforehand.
        sheet = std::make_unique<UploadReviewSheet>(*workspace, &parent);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // Entries are found by the policy's integer value, not by label or position. A policy the
    // picker lacks gives index -1, which leaves the picker without a current entry.
    void choose(Policy policy) {
        sheet->filePolicyPicker().setCurrentIndex(sheet->filePolicyPicker().findData(int(policy)));
    }
    std::string folderPath(const std::string& relative) const {
        return displayPath(RemotePath::absolute(server->server().remotePath(relative)));
    }
    // Puts a slash before each component: "srv" and "A" give "/srv/A". A path without components
    // would give nothing, so it becomes "/".
    static std::string displayPath(const RemotePath& path) {
        std::string text;
        for (const std::string& component : path.components())
            text += "/" + component;
        return text.empty() ? "/" : text;
    }
    // Builds by hand what a drop carries: a fresh inbox folder holding a copy of a.txt, the target
    // folder and the server's endpoint. The workspace knows nothing of it until setPendingDrop().
    FinderDrop stage(const std::string& into) {
        FinderDrop drop;
        drop.root = DropInbox::create();
        drop.urls = DropInbox::copy({local + "/a.txt"}, drop.root);
        drop.directory = RemotePath::absolute(server->server().remotePath(into));
        drop.endpoint = TransferRecord::Endpoint(server->connection());
        return drop;
    }

    // Must stay the first member: members are built in this order, and the parent widget needs an
    // application to exist.
    QApplication& application = widgetApplication();
    // Declared above everything that keeps paths inside it, so it is destroyed after them.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string local = folder.file("local");
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<QCoro::Task<>> restoring;
    std::optional<testing::ServerConnection> server;
    QWidget parent;
    // A QWidget deletes its children, so the sheet has to go before its parent; being declared
    // last ensures that.
    std::unique_ptr<UploadReviewSheet> sheet;
};

TEST_F(ReviewSheets, FtpStartsInANewFolderAndAsksForExclusiveUseOfAnExistingOne) {
    connect(Server::proftpdFtpWithTls);
    select({"a.txt"});
    open();
    EXPECT_EQ(sheet->titleLine().text(), "Upload 1 Item");
    EXPECT_TRUE(sheet->newFolderButton().isChecked());
    // The proposed name isn't known beforehand, so its shape is checked: "Upload-1A2B3C4D"
    // matches, lower-case digits or a ninth one don't.
    EXPECT_TRUE(
        QRegularExpression("^Upload-[0-9A-F]{8}$").match(sheet->folderField().text()).hasMatch())
        << sheet->folderField().text().toStdString();
    EXPECT_TRUE(sheet->folderField().hasFocus());
    EXPECT_FALSE(sheet->exclusiveBox().isVisible());
    // The destination includes the proposed folder as soon as the sheet opens, before anything is
    // typed.
    EXPECT_EQ(sheet->destinationText(), folderPath(sheet->folderField().text().toStdString()));
    EXPECT_EQ(sheet->serverLine().text().toStdString(),
              server->connection().host() + " · FTP with TLS, port " +
                  std::to_string(server->connection().port()));
    EXPECT_TRUE(sheet->uploadButton().isEnabled());

    // Switching to the existing folder brings up the box and holds Upload back until it is ticked.
    sheet->currentFolderButton().click();
    EXPECT_TRUE(sheet->exclusiveBox().isVisible());
    EXPECT_FALSE(sheet->uploadButton().isEnabled());
    sheet->exclusiveBox().setChecked(true);
    EXPECT_TRUE(sheet->uploadButton().isEnabled());
    EXPECT_EQ(sheet->destinationText(), folderPath(""));
}

TEST_F(ReviewSheets, OnSftpOnlyAReplacingRuleAsksForExclusiveUseAndLosesReturn) {
    connect(Server::openSsh);
    select({"a.txt", "tree"});
    open();
    // A folder counts as one item whatever it holds, so a.txt and tree make two.
    EXPECT_EQ(sheet->titleLine().text(), "Upload 2 Items");
    EXPECT_TRUE(sheet->currentFolderButton().isChecked());
    struct Case {
        Policy policy;
        bool asks;
    };
    for (const Case c :
         {Case{Policy::skip, false}, Case{Policy::keepBoth, false}, Case{Policy::replace, true},
          Case{Policy::newer, true}, Case{Policy::differentSize, true},
          Case{Policy::newerOrDifferentSize, true}}) {
        // The round before ended on a new folder, where the box is hidden whatever the rule, so
        // each round first returns to the current folder.
        sheet->currentFolderButton().click();
        choose(c.policy);
        const std::string what(rawValue(c.policy));
        EXPECT_EQ(sheet->exclusiveBox().isVisible(), c.asks) << what;
        EXPECT_EQ(sheet->backupNote().isVisible(), c.asks) << what;
        // While the box is asked for and unticked, Upload is neither enabled nor the default
        // button, so Return doesn't start it.
        EXPECT_EQ(sheet->uploadButton().isDefault(), !c.asks) << what;
        EXPECT_EQ(sheet->uploadButton().isEnabled(), !c.asks) << what;
        // The file rule appears under its raw value; the folder rule reads Skip throughout because
        // the test never changes it.
        EXPECT_EQ(sheet->optionsSummary().text().toStdString(),
                  "Files: " + what + " · Folders: Skip");
        // A new folder is ours alone, whatever the rule.
        sheet->newFolderButton().click();
        EXPECT_FALSE(sheet->exclusiveBox().isVisible()) << what;
        EXPECT_TRUE(sheet->folderField().hasFocus()) << what;
    }
}

TEST_F(ReviewSheets, ANewFolderNeedsAUsableName) {
    connect(Server::openSsh);
    select({"a.txt"});
    open();
    sheet->newFolderButton().click();
    struct Case {
        QString name;
        bool enabled;
    };
    // A refused name leaves the destination at the current folder: "a/b" shows folderPath(""),
    // while "Photos" shows the folder of that name below it.
    for (const Case& c : {Case{"", false}, Case{".", false}, Case{"..", false}, Case{"a/b", false},
                          Case{".tervalane-x", false}, Case{"Photos", true}}) {
        sheet->folderField().setText(c.name);
        EXPECT_EQ(sheet->uploadButton().isEnabled(), c.enabled) << c.name.toStdString();
        EXPECT_EQ(sheet->destinationText(),
                  c.enabled ? folderPath(c.name.toStdString()) : folderPath(""))
            << c.name.toStdString();
    }
}

TEST_F(ReviewSheets, OnlyASingleItemCanBeRenamedAndOnlyToAUsableName) {
    connect(Server::openSsh);
    select({"a.txt"});
    open();
    sheet->optionsToggle().click();
    EXPECT_TRUE(sheet->nameField().isVisible());
    // Unlike a new folder's name, an empty item name is accepted, and so is b.txt although a local
    // file is called that.
    for (const auto& [name, enabled] : std::vector<std::pair<QString, bool>>{
             {"", true}, {"b.txt", true}, {"a/b", false}, {".tervalane-x", false}}) {
        sheet->nameField().setText(name);
        EXPECT_EQ(sheet->uploadButton().isEnabled(), enabled) << name.toStdString();
    }
    // Closed before the selection changes, since an open sheet would turn stale.
    sheet.reset();
    select({"a.txt", "b.txt"});
    open();
    sheet->optionsToggle().click();
    EXPECT_FALSE(sheet->nameField().isVisible());
    // Shows that the options really are open, so the hidden name field is due to the second item.
    EXPECT_TRUE(sheet->filePolicyPicker().isVisible());
}

TEST_F(ReviewSheets, AChangedSelectionOrFolderMakesTheSheetStaleUntilUndone) {
    connect(Server::openSsh);
    select({"a.txt"});
    open();
    EXPECT_FALSE(sheet->staleLine().isVisible());
    ASSERT_TRUE(sheet->uploadButton().isEnabled());

    select({"b.txt"});
    EXPECT_TRUE(sheet->staleLine().isVisible());
    EXPECT_EQ(sheet->staleLine().text(), staleText);
    EXPECT_FALSE(sheet->uploadButton().isEnabled());
    // Selecting the same row again clears the warning: what counts is whether the state matches
    // the reviewed one, not that it once changed.
    select({"a.txt"});
    EXPECT_FALSE(sheet->staleLine().isVisible());
    EXPECT_TRUE(sheet->uploadButton().isEnabled());

    workspace->go("A", Pane::remote, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
    EXPECT_TRUE(sheet->staleLine().isVisible());
    // A stale Upload does nothing.
    sheet->uploadButton().setEnabled(true);
    // click() ignores a disabled button, which is why it was forced on: the sheet itself has to
    // refuse.
    sheet->uploadButton().click();
    EXPECT_FALSE(workspace->preparingTransfers());
}

TEST_F(ReviewSheets, ADropKeepsItsFolderAndCancellingRemovesItsCopies) {
    // The workspace shows B while the drop is meant for A, so a destination of A can come only
    // from the drop.
    connect(Server::openSsh, "B");
    const FinderDrop drop = stage("A");
    workspace->setPendingDrop(drop);
    open();
    EXPECT_EQ(sheet->destinationText(), folderPath("A"));
    // The local selection is no part of a drop's review.
    select({"b.txt"});
    EXPECT_FALSE(sheet->staleLine().isVisible());
    EXPECT_TRUE(sheet->uploadButton().isEnabled());
    sheet->cancelButton().click();
    EXPECT_EQ(workspace->pendingDrop(), std::nullopt);
    // The pending drop is cleared at once, but the staged folder is given time to disappear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(drop.root); }, 10000));
}

TEST_F(ReviewSheets, WithoutASessionNothingCanBeUploaded) {
    // Without connect() the server is empty, so folderPath() can't be used here. The row is
    // selected, yet the title counts no items.
    select({"a.txt"});
    open();
    EXPECT_EQ(sheet->titleLine().text(), "Upload 0 Items");
    EXPECT_FALSE(sheet->serverLine().isVisible());
    EXPECT_TRUE(sheet->staleLine().isVisible());
    EXPECT_FALSE(sheet->uploadButton().isEnabled());
}

TEST_F(ReviewSheets, TheChooserTakesFilesAndFoldersAndNoticesAChangedServerFolder) {
    connect(Server::openSsh);
    workspace->setUploadFileChooser(std::make_shared<DialogUploadFileChooser>());
    select({});
    workspace->beginUpload();
    ASSERT_TRUE(workspace->choosingUploadFiles());
    UploadItemsDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dialog is looked for among the application's windows, and one not yet visible is
            // passed over until a later poll.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<UploadItemsDialog*>(widget);
                    found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        },
        10000));
    auto* files = dialog->findChild<QFileSystemModel*>();
    // Found by type and object name; if either stops matching, the pointer is null and the
    // assertion below ends the test.
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_TRUE(files && view);
    QModelIndex file;
    QModelIndex tree;
    // The dialog's model reads the folder on a thread of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            file = files->index(QString::fromStdString(local + "/a.txt"));
            tree = files->index(QString::fromStdString(local + "/tree"));
            return file.isValid() && tree.isValid();
        },
        10000));
    // Select adds to the selection without clearing it, so the second call keeps the file
    // selected.
    view->selectionModel()->select(file, QItemSelectionModel::Select);
    view->selectionModel()->select(tree, QItemSelectionModel::Select);

    // The remote folder changes while the dialog is open, so accepting must end in the error below
    // and not in an upload.
    workspace->go("A", Pane::remote, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
    dialog->accept();
    std::vector<std::string> chosen = dialog->chosen();
    // Sorted because the order in which the dialog reports its choices isn't part of the test.
    std::ranges::sort(chosen);
    EXPECT_EQ(chosen, (std::vector<std::string>{local + "/a.txt", local + "/tree"}));
    EXPECT_FALSE(workspace->choosingUploadFiles());
    EXPECT_EQ(workspace->error(),
              "The server folder changed while you were choosing files. Choose Upload again for "
              "the current destination. No files were uploaded.");
}

} // namespace
} // namespace tervalane
