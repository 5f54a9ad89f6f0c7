#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/transfers/DiagnosticsSavePanel.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/tests/NavigationTesting.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The panel on a shown window over a root workspace on a temporary store.
class DiagnosticsSavePanelTest : public ::testing::Test {
protected:
    DiagnosticsSavePanelTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        workspace->setWorkspaceWindow(&workspaceWindow);
        panel = new DiagnosticsSavePanel(*workspace, window);
        window.show();
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::TestWindow workspaceWindow;
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget window;
    DiagnosticsSavePanel* panel = nullptr;
};

TEST_F(DiagnosticsSavePanelTest, OffersAJsonSaveAndWritesTheChosenFile) {
    workspace->exportDiagnostics();
    QFileDialog* dialog = panel->shown();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON (*.json)"});
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Tervalane-diagnostics.json");

    const std::string path = folder.file("chosen.json");
    dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(folder.path())));
    dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(path)));
    // QFileDialog::accept checks the typed name as its Save button does.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->exportingDiagnostics(); }));
    EXPECT_FALSE(panel->shown());
    EXPECT_EQ(nlohmann::json::parse(testing::readTextFile(path))["formatVersion"], 1);
    EXPECT_FALSE(workspace->error());
}

TEST_F(DiagnosticsSavePanelTest, ARejectedDialogWritesNothingAndTheNextExportOpensAgain) {
    workspace->exportDiagnostics();
    ASSERT_TRUE(panel->shown());
    panel->shown()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->exportingDiagnostics());
    EXPECT_FALSE(workspace->diagnosticsSaveRequest());
    EXPECT_FALSE(std::filesystem::exists(folder.file("Tervalane-diagnostics.json")));

    workspace->exportDiagnostics();
    EXPECT_TRUE(panel->shown());
}

} // namespace
} // namespace tervalane
