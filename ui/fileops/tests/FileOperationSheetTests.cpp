#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/fileops/FileOperationSheet.h"
#include "workspace/tests/LocalWorkspaceTesting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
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

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A real workspace showing a local folder, and the sheet for its requests.
class Sheets : public ::testing::Test {
protected:
    Sheets() {
        environment.home(folder.path());
        fs::create_directories(shown + "/sub");
        for (const char* name : {"report.txt", "report (2).txt", "plain"})
            std::ofstream(shown + "/" + name) << name;
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        testing::LocalChoice choice(*workspace, shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return choice.ended(); }, 10000));
        EXPECT_EQ(choice.outcome(), "success");
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    ~Sheets() override {
        sheet.reset();
        (void)QTest::qWaitFor(
            [&] { return !workspace->changingFiles() && !workspace->localBusy(); }, 10000);
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : workspace->localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    FileOperationSheet& open(BrowserCommand kind, std::optional<FileRow> item) {
        if (kind == BrowserCommand::trash)
            workspace->requestDeletion({*item}, Pane::local);
        else
            workspace->request(kind, Pane::local, item);
        EXPECT_TRUE(workspace->fileRequest());
        sheet =
            std::make_unique<FileOperationSheet>(*workspace->fileRequest(), *workspace, &parent);
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    bool enabledFor(const QString& text) {
        sheet->field()->setText(text);
        return sheet->confirmButton().isEnabled();
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string shown = folder.file("R");
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget parent;
    std::unique_ptr<FileOperationSheet> sheet;
};

TEST_F(Sheets, NamesAreValidatedAsTheWorkersDo) {
    open(BrowserCommand::folder, std::nullopt);
    EXPECT_EQ(sheet->width(), 520);
    const struct {
        QString text;
        bool enabled;
    } cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"tab\there", false},
        {".tervalane-x", false},
        {QString(QChar(0xD800)) + "x", false},
        {QString(1024, 'n'), true},
        {QString(1025, 'n'), false},
        {"fine", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabledFor(c.text), c.enabled) << c.text.size();
}

TEST_F(Sheets, RenameStartsWithTheNameAndNeedsAnotherOne) {
    open(BrowserCommand::rename, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    EXPECT_TRUE(enabledFor("plain2"));
    EXPECT_TRUE(sheet->confirmButton().isDefault());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(shown + "/plain2"); }, 10000));
}

TEST_F(Sheets, DuplicateOffersTheNextFreeCopyName) {
    open(BrowserCommand::duplicate, row("report.txt"));
    EXPECT_EQ(sheet->field()->text(), "report (3).txt");
    sheet.reset();
    open(BrowserCommand::duplicate, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain (2)");
}

TEST_F(Sheets, ReturnNeverDeletesAndEscapeCancels) {
    open(BrowserCommand::trash, row("plain"));
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
    EXPECT_FALSE(sheet->confirmButton().autoDefault());
    const auto texts = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(texts, [](QLabel* label) {
        return label->text() == "Move this item to the computer\u2019s Trash?";
    }));
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(fs::exists(shown + "/plain"));
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(Sheets, AMoveToTheShownFolderIsNotOffered) {
    open(BrowserCommand::move, row("plain"));
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    sheet->chooseDestination(*workspace->localDirectory() + "/");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    sheet->chooseDestination(*workspace->localDirectory() + "/sub");
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
}

TEST_F(Sheets, TheStaleLineFollowsTheWorkspace) {
    open(BrowserCommand::rename, row("plain"));
    sheet->field()->setText("other");
    EXPECT_FALSE(sheet->staleLine().isVisible());
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    std::ofstream(shown + "/plain") << "changed";
    workspace->refresh(Pane::local);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000));
    EXPECT_TRUE(sheet->staleLine().isVisible());
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
}

TEST_F(Sheets, NothingIsConfirmedWhileAnotherOperationRuns) {
    open(BrowserCommand::folder, std::nullopt);
    sheet->field()->setText("made");
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    const auto token = CancellationToken::make();
    workspace->markFileOperation(token, true);
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    workspace->markFileOperation(token, false);
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
}

} // namespace
} // namespace tervalane
