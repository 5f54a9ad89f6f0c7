#include "kit/HalvexDiagnostics.h"
#include "kit/ui/HalvexLogWindow.h"
#include "platform/PreferenceDomain.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDevice>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>
#include <QToolBar>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
using tervalane::platform::PreferenceDomain;
using tervalane::testing::ManualTimerSource;
using tervalane::testing::readTextFile;
using tervalane::testing::ScopedEnvironment;
using tervalane::testing::TemporaryFolder;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace {

using Alert = std::pair<QString, QString>;

void drain() {
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

// Made before the members that need them: the application, and a home
// folder for the preferences.
struct Setting {
    Setting() {
        // Qt's input device list and theme icon cache are statics that the
        // application's clean-up empties; made before the test's static
        // application object, they outlive that clean-up at exit.
        QInputDevice::devices();
        QIcon::fromTheme(QString());
        tervalane::testing::qtApplication<QApplication>();
        environment.home(home.path());
        HalvexDiagnostics::shared().clear();
    }
    TemporaryFolder home;
    ScopedEnvironment environment;
};

struct LogWindow : ::testing::Test, Setting {
    ~LogWindow() override { QApplication::closeAllWindows(); }

    QPlainTextEdit* text() const { return window.window()->findChild<QPlainTextEdit*>(); }
    QCheckBox* checkbox() const { return window.window()->findChild<QCheckBox*>(); }
    QAction* action(const char* identifier) const {
        return window.window()->findChild<QAction*>(identifier);
    }
    // The alert now open on the window, as title and message; closes it.
    std::pair<QString, QString> takeAlert() const {
        drain();
        auto* box = window.window()->findChild<QMessageBox*>();
        if (!box)
            return {};
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        std::pair<QString, QString> shown{box->text(), box->informativeText()};
        delete box;
        return shown;
    }
    // Saves through the window's file dialog to path.
    void saveTo(const std::string& path) const {
        action(HalvexLogWindow::saveIdentifier)->trigger();
        auto* dialog = window.window()->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("/Halvex-Debug-Log.txt"));
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own is protected
        drain();
    }

    HalvexPreferences preferences{PreferenceDomain::applicationIdentifier};
    ManualTimerSource timers;
    int checks = 0;
    HalvexLogWindow window{preferences, [this] { ++checks; }, timers};
};

} // namespace

TEST_F(LogWindow, IsBuiltWithItsToolbarTextAndSwitch) {
    QWidget* shown = window.window();
    EXPECT_EQ(shown->windowTitle(), "Debug Log");
    EXPECT_EQ(shown->width(), 760);
    auto* toolbar = shown->findChild<QToolBar*>(HalvexLogWindow::toolbarIdentifier);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    const QList<QAction*> actions = toolbar->actions();
    ASSERT_EQ(actions.size(), 4); // with the flexible space between Clear and Check
    const std::pair<const char*, const char*> items[] = {
        {HalvexLogWindow::saveIdentifier, "Save Log…"},
        {HalvexLogWindow::clearIdentifier, "Clear Log"},
        {nullptr, nullptr},
        {HalvexLogWindow::checkReportsIdentifier, "Check for Crash Reports…"},
    };
    for (int i = 0; i < 4; ++i) {
        if (!items[i].first)
            continue;
        EXPECT_EQ(actions[i]->objectName(), items[i].first);
        EXPECT_EQ(actions[i]->text(), items[i].second);
        EXPECT_EQ(actions[i]->toolTip(), items[i].second);
        EXPECT_FALSE(actions[i]->icon().isNull()) << items[i].first;
    }

    EXPECT_TRUE(text()->isReadOnly());
    EXPECT_EQ(text()->height(), 420);
    EXPECT_EQ(text()->font().pointSize(), 11);
    EXPECT_TRUE(text()->font().fixedPitch() ||
                QFontInfo(text()->font()).styleHint() == QFont::TypeWriter ||
                QFontInfo(text()->font()).fixedPitch());
    auto* label = shown->findChild<QLabel*>();
    EXPECT_EQ(label->text(), "Diagnostics for this application session");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(checkbox()->text(), "Debug Mode");

    action(HalvexLogWindow::checkReportsIdentifier)->trigger();
    EXPECT_EQ(checks, 1);
}

TEST_F(LogWindow, FollowsTheLogEverySecondOnlyWhileOpen) {
    HalvexDiagnostics::shared().record("first");
    ASSERT_TRUE(preferences.set("ShowDebugMenu", true));
    window.present();
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_TRUE(checkbox()->isChecked());
    EXPECT_TRUE(text()->toPlainText().endsWith("  first"));

    // An unchanged log keeps the reader's selection.
    QTextCursor cursor = text()->textCursor();
    cursor.setPosition(3);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    text()->setTextCursor(cursor);
    timers.advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(text()->textCursor().selectionEnd(), 8);

    HalvexDiagnostics::shared().record("second");
    timers.advance(std::chrono::milliseconds(999));
    drain();
    EXPECT_FALSE(text()->toPlainText().endsWith("  second"));
    timers.advance(std::chrono::milliseconds(1));
    drain();
    EXPECT_TRUE(text()->toPlainText().endsWith("  second"));

    // Clearing empties the view at once.
    action(HalvexLogWindow::clearIdentifier)->trigger();
    EXPECT_EQ(text()->toPlainText(), "");

    // Closed: no refresh. Presented again: the switch is read again and the
    // refresh restarts.
    window.window()->close();
    HalvexDiagnostics::shared().record("while closed");
    timers.advance(std::chrono::seconds(5));
    drain();
    EXPECT_EQ(text()->toPlainText(), "");
    EXPECT_EQ(timers.waiting(), 0u);
    ASSERT_TRUE(preferences.set("ShowDebugMenu", false));
    window.present();
    EXPECT_FALSE(checkbox()->isChecked());
    HalvexDiagnostics::shared().record("after");
    timers.advance(std::chrono::seconds(1));
    drain();
    EXPECT_TRUE(text()->toPlainText().endsWith("  after"));
    EXPECT_EQ(timers.waiting(), 1u);
}

TEST_F(LogWindow, SavesTheLogAsPlainText) {
    window.present();
    const std::string path = home.file("saved.txt");
    saveTo(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(readTextFile(path), "");

    // Replacing a file is asked first, on the window.
    HalvexDiagnostics::shared().record("one");
    HalvexDiagnostics::shared().record("two é");
    for (const bool replace : {false, true}) {
        saveTo(path);
        auto* question = window.window()->findChild<QMessageBox*>();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), "“saved.txt” already exists. Do you want to replace it?");
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        QAbstractButton* answer = question->button(QMessageBox::Cancel);
        for (QAbstractButton* button : question->buttons())
            if (replace && question->buttonRole(button) == QMessageBox::DestructiveRole)
                answer = button;
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text(), replace ? "Replace" : "Cancel");
        answer->click();
        drain();
        EXPECT_EQ(readTextFile(path), replace ? HalvexDiagnostics::shared().text() : "");
    }
    EXPECT_TRUE(readTextFile(path).ends_with("  two é"));

    saveTo(home.file("missing/saved.txt"));
    EXPECT_EQ(takeAlert(), (Alert{"Log Could Not Be Saved", "No such file or directory"}));
}

TEST_F(LogWindow, TheDebugSwitchIsWrittenForTheNextLaunch) {
    window.present();
    checkbox()->click();
    EXPECT_EQ(takeAlert(),
              (Alert{"Restart to Apply Debug Mode", "Restart the app to begin detailed logging."}));
    EXPECT_TRUE(preferences.boolValue("ShowDebugMenu", false));
    checkbox()->click();
    EXPECT_EQ(takeAlert(),
              (Alert{"Restart to Apply Debug Mode", "Restart the app to end detailed logging."}));

    // A write that fails puts the switch back.
    std::shared_ptr<PreferenceDomain> domain =
        PreferenceDomain::open(PreferenceDomain::applicationIdentifier);
    domain->setWriteProbe({[] { return false; }, {}});
    checkbox()->click();
    domain->setWriteProbe({});
    EXPECT_FALSE(checkbox()->isChecked());
    EXPECT_EQ(takeAlert(),
              (Alert{"Debug Mode Could Not Be Saved", "Try changing this setting again."}));
    EXPECT_FALSE(preferences.boolValue("ShowDebugMenu", true));
}
