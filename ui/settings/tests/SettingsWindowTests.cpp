/*
 * Tests the settings window through its clicks and keys: which pane opens, how switching panes
 * changes size, title and stored tag, how recent connections are cleared, and what the Updates
 * pane holds for each channel. The outcome is checked in the window, in the workspace model and in
 * the store, since the three could disagree. Store work ends later than the click that starts it,
 * so the tests run the driver until a condition holds before they check the result. The fixture
 * adds lookups by object name for the message boxes and the clear button.
 */
#include "kit/ui/HalvexSettingsPane.h"
#include "store/RecordKinds.h"
#include "ui/settings/tests/SettingsTesting.h"
#include "workspace/FailureText.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name, hence extern "C". Each line hides the
    // leaks whose stack passes through a module matching the pattern.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using platform::PropertyListValue;

class SettingsWindowTest : public testing::SettingsTest {
protected:
    std::optional<PropertyListValue> storedPane() { return stored(SettingsWindow::paneKey); }

    // Null while no such box exists, which lets a test wait for a box to appear.
    QMessageBox* box(const char* name) { return window->findChild<QMessageBox*>(name); }
    // Finds the button by its visible text. A missing button is recorded as a failure without
    // ending the test, so the checks after it still run.
    static void press(QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text)
                return button->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    QPushButton* clearButton() { return control<QPushButton>("clear-recents"); }
    // Waits until the queued change has finished, so that the caller can check the store at once.
    // A failed ASSERT here leaves only this helper, not the calling test.
    void remember(const char* host) {
        const auto change = root->queueRecentChange(testing::ftpConnection(host));
        ASSERT_TRUE(driver.runUntil([&] { return change.finished(); }));
    }
};

TEST_F(SettingsWindowTest, TheStoredPaneOpensByExactTextElseGeneralIsStored) {
    // An empty stored value means that the key is removed. The tag and the title are separate
    // because they differ for one pane: tag Halvex, title Updates.
    struct Case {
        std::optional<const char*> stored;
        const char* opens;
        const char* title;
        int height;
    };
    // The match is exact, including case: "Halvex" opens its own pane, while "halvex" falls back
    // to General just as the unknown "Nope" does.
    const Case cases[] = {
        {std::nullopt, "General", "General", 500},
        {"Halvex", "Halvex", "Updates", 520},
        {"Connections", "Connections", "Connections", 350},
        {"halvex", "General", "General", 500},
        {"Nope", "General", "General", 500},
    };
    open(timers);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored.value_or("unset"));
        if (test.stored)
            root->defaults().write(SettingsWindow::paneKey, std::string(*test.stored));
        else
            root->defaults().remove(SettingsWindow::paneKey);
        SettingsWindow& shown = show();
        EXPECT_EQ(shown.selected(), test.opens);
        EXPECT_EQ(shown.windowTitle(), test.title);
        EXPECT_EQ(shown.size(), QSize(620, test.height));
        // Opening also writes the tag back, so a fallback replaces the bad value: with "Nope"
        // stored, the key reads "General" once the window is shown.
        EXPECT_EQ(storedPane(), PropertyListValue(std::string(test.opens)));
    }
    // A tag that belongs to no pane still gets a height.
    EXPECT_EQ(SettingsWindow::paneHeight("Other"), 520);
}

TEST_F(SettingsWindowTest, SwitchingPanesResizesRetitlesAndStoresTheTag) {
    SettingsWindow& shown = show();
    auto* tabs = shown.findChild<QTabWidget*>();
    ASSERT_EQ(tabs->count(), 8);
    const char* labels[] = {"General",   "Transfers",   "Files",    "Editors",
                            "Bandwidth", "Connections", "Security", "Updates"};
    // The labels fix the order of the tabs, which the indexes used further down rely on: 1 is
    // Transfers, 6 is Security and 7 is Updates.
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(tabs->tabText(index), labels[index]);
        EXPECT_FALSE(tabs->tabIcon(index).isNull()) << labels[index];
    }

    tabs->setCurrentIndex(1);
    EXPECT_EQ(shown.size(), QSize(620, 570));
    EXPECT_EQ(shown.windowTitle(), "Transfers");
    EXPECT_EQ(storedPane(), PropertyListValue(std::string("Transfers")));

    // One step on from index 1 reaches index 2, Files.
    QTest::keyClick(&shown, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(shown.selected(), "Files");
    EXPECT_EQ(shown.size(), QSize(620, 460));
    // From the last tab, Ctrl+PageDown must not wrap round to General. Ctrl+PageUp then steps from
    // 7 to 6, Security.
    tabs->setCurrentIndex(7);
    QTest::keyClick(&shown, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(shown.selected(), "Halvex") << "the last pane stays";
    EXPECT_EQ(storedPane(), PropertyListValue(std::string("Halvex")));
    QTest::keyClick(&shown, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(shown.windowTitle(), "Security");

    // The next window opens on the pane shown last; Ctrl+W and Escape close.
    EXPECT_EQ(show().selected(), "Security");
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    show();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsWindowTest, ClearingAsksOnceClearsOnceAndCancelChangesNothing) {
    open(timers);
    restore();
    root->defaults().write(SettingsWindow::paneKey, std::string("Security"));
    SettingsWindow& shown = show();
    EXPECT_FALSE(clearButton()->isEnabled()) << "no recents";
    remember("a.example.com");
    ASSERT_TRUE(clearButton()->isEnabled());

    // The second click comes while the first confirmation is still open and must not add another.
    clearButton()->click();
    clearButton()->click();
    EXPECT_EQ(shown.findChildren<QMessageBox*>().size(), 1) << "one confirmation at a time";
    QMessageBox* asking = box("clear-confirmation");
    ASSERT_NE(asking, nullptr);
    EXPECT_EQ(asking->windowModality(), Qt::WindowModal);
    EXPECT_EQ(asking->text(), "Clear recent connections?");
    EXPECT_EQ(asking->informativeText(), "Saved sites and trusted server keys are kept.");
    EXPECT_EQ(asking->defaultButton()->text(), "Cancel");
    // Escape has to count as Cancel. Draining the driver afterwards lets any clear started by
    // mistake reach the model and the store before they are checked.
    QTest::keyClick(asking, Qt::Key_Escape);
    driver.drain();
    EXPECT_FALSE(shown.clearingHistory());
    EXPECT_EQ(root->recentConnections().size(), 1u);
    EXPECT_EQ(store().recentConnections().size(), 1u);

    // Created after the cancelled attempt, so it counts only the changes made by the confirmed
    // clear.
    QSignalSpy changes(root.get(), &WorkspaceModel::recentConnectionsChanged);
    clearButton()->click();
    press(box("clear-confirmation"), "Clear Recent Connections");
    EXPECT_TRUE(shown.clearingHistory());
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_TRUE(control<QProgressBar>("clearing")->isVisible());
    // A second request made while the first is still running; the count of one change further down
    // shows that it was ignored.
    shown.clearRecentConnections();
    ASSERT_TRUE(driver.runUntil([&] { return !shown.clearingHistory(); }));
    driver.drain();
    EXPECT_EQ(changes.count(), 1) << "the second request cleared nothing more";
    EXPECT_TRUE(root->recentConnections().empty());
    EXPECT_TRUE(store().recentConnections().empty());
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_FALSE(control<QProgressBar>("clearing")->isVisible());
    EXPECT_EQ(shown.historyError(), std::nullopt);
}

TEST_F(SettingsWindowTest, AFailedClearKeepsTheListAndSaysSoUntilOK) {
    open(timers);
    restore();
    SettingsWindow& shown = show();
    remember("a.example.com");
    auto raw = rawDatabase();
    // The triggers abort each insert or update of a record of the recent kind, which makes the
    // clear fail inside the store. They are added after the connection is remembered, because
    // storing it writes a record of that kind too.
    for (const char* event : {"INSERT", "UPDATE"})
        raw->execute(std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
                     " ON records WHEN NEW.kind='" + std::string(recordKind::recent) +
                     "' BEGIN SELECT RAISE(ABORT,'injected'); END");

    clearButton()->click();
    press(box("clear-confirmation"), "Clear Recent Connections");
    // The failure comes back from the store later, so the test waits for the alert itself.
    ASSERT_TRUE(driver.runUntil([&] { return box("clear-failure") != nullptr; }));
    QMessageBox* alert = box("clear-failure");
    // Taken from the failed task rather than written out here, so the test checks that the alert
    // passes on the real cause whatever its wording.
    const QString description =
        QString::fromStdString(failureText(root->recentUpdateTask()->result().error()));
    ASSERT_FALSE(description.isEmpty());
    const QString expected =
        description + "\n\nCheck that Tervalane can write to its local storage, then try again.";
    EXPECT_EQ(alert->text(), "Couldn’t Clear Recent Connections");
    EXPECT_EQ(alert->informativeText(), expected);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown.historyError(), expected);
    EXPECT_FALSE(shown.clearingHistory());
    // Neither the model nor the store may lose the entry, and the button has to be usable again
    // for another try.
    EXPECT_EQ(root->recentConnections().size(), 1u);
    EXPECT_EQ(store().recentConnections().size(), 1u);
    EXPECT_TRUE(clearButton()->isEnabled());

    // Closing the alert is what clears the stored error. With the triggers dropped, the same
    // window must then clear the list, which shows that the failure left no state behind that
    // blocks a new attempt.
    press(alert, "OK");
    EXPECT_EQ(shown.historyError(), std::nullopt);
    raw->execute("DROP TRIGGER fail_INSERT");
    raw->execute("DROP TRIGGER fail_UPDATE");
    clearButton()->click();
    press(box("clear-confirmation"), "Clear Recent Connections");
    ASSERT_TRUE(driver.runUntil([&] { return !shown.clearingHistory(); }));
    EXPECT_TRUE(store().recentConnections().empty());
}

TEST_F(SettingsWindowTest, TheUpdatesPaneIsTheKitsOwnWhereItRunsOrAStoreUpdates) {
    struct Case {
        const char* channel;
        bool kitPane;
    };
    // The channel is compared with its case: "appstore" gets the kit's own pane, "AppStore" does
    // not.
    for (const Case test : {Case{"retail", true}, Case{"appstore", true}, Case{"setapp", true},
                            Case{"AppStore", false}, Case{"beta", false}}) {
        SCOPED_TRACE(test.channel);
        // The window goes first, so that it does not outlive the kit adapter that is about to be
        // replaced.
        window.reset();
        kit = std::make_unique<testing::KitAdapter>(test.channel);
        show();
        auto* pane = window->findChild<QWidget*>("Halvex");
        ASSERT_NE(pane, nullptr);
        // Either the pane is the kit's widget itself or it holds one; the test accepts both.
        EXPECT_EQ(pane->findChild<halvex::HalvexSettingsPane*>() != nullptr ||
                      qobject_cast<halvex::HalvexSettingsPane*>(pane) != nullptr,
                  test.kitPane);
        if (test.kitPane) {
            const QString summary =
                "Passwords are saved in the keyring only when you choose to remember them. "
                "Transfer contents stay between your computer and your server.";
            // Some label of the kit's pane must carry this exact text.
            bool shown = false;
            for (QLabel* label : pane->findChildren<QLabel*>())
                shown = shown || label->text() == summary;
            EXPECT_TRUE(shown);
            continue;
        }
        const auto sections = pane->findChildren<QGroupBox*>();
        ASSERT_EQ(sections.size(), 1);
        EXPECT_EQ(sections[0]->title(), "Halvex Software");
        QStringList buttons;
        for (QPushButton* button : pane->findChildren<QPushButton*>())
            buttons.append(button->text());
        // Compares the order as well as the texts; the click below takes the last button, Privacy
        // Policy, because of that order.
        EXPECT_EQ(buttons, (QStringList{"Check for Updates…", "Release Notes", "Contact Support",
                                        "Privacy Policy"}));
        pane->findChildren<QPushButton*>().back()->click();
        // The adapter is new for each channel, so its list of opened addresses starts empty and
        // one click must leave exactly one entry.
        ASSERT_EQ(kit->opened.size(), 1u);
        EXPECT_EQ(kit->opened[0].toString(), halvex::HalvexSettingsPane::privacyPolicyAddress());
    }
}

} // namespace
} // namespace tervalane
