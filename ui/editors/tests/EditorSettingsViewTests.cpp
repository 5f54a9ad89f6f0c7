/*
 * Runs the settings pane and the extension sheet as real widgets against a temporary home folder.
 * The fixture writes desktop entries there, builds a model over a preference domain and shows the
 * pane in a window. The tests reach widgets by object name and wait on the event loop where work
 * finishes later.
 */
#include "platform/PreferenceDomain.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/editors/EditorExtensionSheet.h"
#include "ui/editors/EditorPickerDialog.h"
#include "ui/editors/EditorSettingsView.h"
#include "workspace/EditorPreferencesModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// One application serves the whole process. Qt keeps references to argc and argv, so these must be
// static and not locals.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The environment is redirected before the model is built, so the preferences and desktop entries
// come from the temporary folder and not from the user's own home.
class EditorSettingsViewTest : public ::testing::Test {
protected:
    EditorSettingsViewTest() {
        environment.home(folder.path());
        environment.set("XDG_DATA_DIRS", folder.file("system"));
        std::filesystem::create_directories(applications);
        // The one entry the picker should list; its Comment is expected as the row's tooltip.
        std::ofstream(applications + "/org.example.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Example Editor\nComment=Edits text\n"
               "Exec=editor %f\n";
        // Here %f sits inside a quoted shell line instead of being an argument of its own, so the
        // picker must leave this entry out.
        std::ofstream(applications + "/broken.desktop")
            << "[Desktop Entry]\nType=Application\nName=Shell Line\nExec=sh -c \"x %f\"\n";
        model = std::make_unique<EditorPreferencesModel>(
            EditorPreferencesStore(std::make_shared<PreferenceDomainEditorDefaults>(domain())));
        window.resize(520, 560);
        view = new EditorSettingsView(*model, &window);
        view->resize(window.size());
        window.show();
        // The pane opens dialogs on a visible window alone, so the tests must not begin before
        // this one is up.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    ~EditorSettingsViewTest() override {
        // The view goes first, while the model still exists, because its destructor cancels an
        // open picker or sheet.
        delete view;
        QApplication::processEvents();
    }
    std::shared_ptr<platform::PreferenceDomain> domain() {
        return platform::PreferenceDomain::open(platform::PreferenceDomain::applicationIdentifier);
    }
    template <class T> T* child(const char* name) { return window.findChild<T*>(name); }
    // Emits activated by hand, since setting the combo's index from code does not send it. The
    // list is filled from another thread, hence the wait before a row is selected.
    EditorPickerDialog* openPicker() {
        auto* combo = child<QComboBox>("editors.default");
        emit combo->activated(combo->findText("Choose Application…"));
        auto* picker = window.findChild<EditorPickerDialog*>("editors.picker");
        if (!picker)
            return nullptr;
        auto* list = picker->findChild<QListWidget*>("editors.picker.list");
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->count() > 0; }));
        list->setCurrentRow(0);
        return picker;
    }

    // Members are built in this order: the application must exist before the QWidget below, and
    // folder before applications, which takes its path from it.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::string applications = folder.file(".local/share/applications");
    std::unique_ptr<EditorPreferencesModel> model;
    QWidget window;
    EditorSettingsView* view = nullptr;
};

TEST_F(EditorSettingsViewTest, ChoosesADefaultEditorThroughThePicker) {
    EditorPickerDialog* picker = openPicker();
    ASSERT_TRUE(picker);
    auto* list = picker->findChild<QListWidget*>("editors.picker.list");
    EXPECT_EQ(list->count(), 1) << "only entries that take the file as one argument";
    EXPECT_EQ(list->item(0)->toolTip(), "Edits text");
    EXPECT_TRUE(child<QLabel>("editors.checking")->isVisible());
    picker->accept();
    // The label disappears when endChoice clears the Choice, so this waits for the save to be
    // over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QLabel>("editors.checking")->isVisible(); }));
    ASSERT_TRUE(model->settings().defaultEditor);
    EXPECT_EQ(model->settings().defaultEditor->bundleIdentifier, "org.example.Editor.desktop");
    EXPECT_EQ(child<QComboBox>("editors.default")->currentText(), "Example Editor");
}

// Hiding comes straight after accept, with no event loop turn between, so the pane is gone before
// the awaited read can resume.
TEST_F(EditorSettingsViewTest, ATabSwitchWhileCheckingSavesNothing) {
    EditorPickerDialog* picker = openPicker();
    ASSERT_TRUE(picker);
    picker->accept();
    view->hide();
    // Gives the read time to finish; apply must then find no Choice and neither save nor show an
    // alert.
    QTest::qWait(200);
    // Asks the stored domain rather than the model, which would not show a write made behind it.
    EXPECT_FALSE(domain()->value(EditorPreferencesStore::key));
    EXPECT_FALSE(window.findChild<QMessageBox*>("editors.issue"));
    view->show();
    // A Choice left behind by the hidden pane would keep this button disabled.
    EXPECT_TRUE(child<QPushButton>("editors.add")->isEnabled());
}

TEST_F(EditorSettingsViewTest, EnablesRuleButtonsByTheRules) {
    EXPECT_TRUE(child<QLabel>("editors.noRules")->isVisible());
    EXPECT_FALSE(child<QPushButton>("editors.change")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("editors.remove")->isEnabled());
    EditorApplication application{"e.desktop", "E", bytesOf("ref")};
    EditorPreferences full;
    // Extensions e0 to e255, 256 rules in all, at which Add must be disabled.
    for (int i = 0; i < 256; ++i)
        full.addRule("e" + std::to_string(i), application);
    // Saved as another writer would; the pane reads it on appearance.
    EditorPreferencesStore(std::make_shared<PreferenceDomainEditorDefaults>(domain()))
        .save(full, {});
    // Hiding and showing sends showEvent again, which reloads the model.
    view->hide();
    view->show();
    EXPECT_FALSE(child<QLabel>("editors.noRules")->isVisible());
    EXPECT_FALSE(child<QPushButton>("editors.add")->isEnabled());
    // The table was empty with no selection before the reload, so redraw does not pick the first
    // row.
    EXPECT_FALSE(child<QPushButton>("editors.change")->isEnabled()) << "nothing selected yet";
}

// Types each text into a new sheet and presses Return. An accepted extension arrives through the
// callback, and a refused one leaves chosen empty and is explained by the hint.
TEST(EditorExtensionSheet, ChecksTheTypedExtension) {
    widgetApplication();
    QWidget window;
    window.show();
    struct Row {
        QString typed;
        QString chosen;
        QString hint;
    };
    const QString invalid = "Enter one file extension, such as txt or html, without spaces or a "
                            "filename.";
    const QString duplicate =
        "A rule for this extension already exists. Select it and choose Change Editor.";
    // " .TXT " loses its spaces and one leading dot and is lowercased to txt, while a second dot,
    // as in "..txt" or "tar.gz", is refused. MD counts as a duplicate because it is compared as
    // md. A lone space is treated as nothing typed, so the neutral hint stays.
    const Row rows[] = {
        {" .TXT ", "txt", "For example, txt, html or md."},
        {"tar.gz", "", invalid},
        {"..txt", "", invalid},
        {QString(65, 'a'), "", invalid},
        {"MD", "", duplicate},
        {" ", "", "For example, txt, html or md."},
    };
    for (const Row& row : rows) {
        QString text;
        QString chosen;
        EditorExtensionSheet sheet(&window, text, {"md"}, [&](const QString& e) { chosen = e; });
        sheet.show();
        auto* field = sheet.findChild<QLineEdit*>("editors.extension");
        QTest::keyClicks(field, row.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(chosen, row.chosen) << row.typed.toStdString();
        EXPECT_EQ(sheet.findChild<QLabel*>("editors.hint")->text(), row.hint)
            << row.typed.toStdString();
        // The sheet writes the raw text back to the caller's string, even for refused input,
        // spaces and capitals included.
        EXPECT_EQ(text, row.typed) << "the pane keeps the text";
    }
}

} // namespace
} // namespace tervalane
