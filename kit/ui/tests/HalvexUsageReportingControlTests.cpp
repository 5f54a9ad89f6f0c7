#include "kit/HalvexUsageReporting.h"
#include "kit/ui/HalvexUsageReportingControl.h"
#include "testing/ChildProcess.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit; the leak checker of the test build would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

namespace {

constexpr const char* failureText =
    "Reporting is stopped for this session. The setting could not be saved.";

// A control on a reporter of one channel on a test home's preferences, shown
// off screen. The reporter is not started: the control only reads and writes
// the consent.
struct Control {
    explicit Control(std::string channel) {
        tervalane::testing::qtApplication<QApplication>();
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>("com.halvexsw.Tervalane");
        reporting = std::make_unique<HalvexUsageReporting>(
            HalvexProduct{.sku = "TVL-1", .version = "2.4", .distributionChannel = channel},
            preferences);
        make();
    }
    // In a window, as the settings pane holds it.
    void make() {
        window = std::make_unique<QWidget>();
        control = new HalvexUsageReportingControl(*reporting);
        (new QVBoxLayout(window.get()))->addWidget(control);
        window->resize(360, 200);
        window->show();
    }

    QCheckBox* toggle() const { return control->findChild<QCheckBox*>(); }
    bool warns() const {
        auto* failure = control->findChild<QLabel*>("usageSaveFailure");
        return failure && failure->isVisibleTo(window.get());
    }
    // The preference folder becomes a regular file, or a folder again.
    void breakSaving() const {
        std::filesystem::remove_all(configFolder());
        tervalane::testing::writeTextFile(configFolder(), "");
    }
    void repairSaving() const { std::filesystem::remove(configFolder()); }
    std::string configFolder() const { return folder.path() + "/.config/Tervalane"; }

    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences;
    std::unique_ptr<HalvexUsageReporting> reporting;
    std::unique_ptr<QWidget> window;
    HalvexUsageReportingControl* control = nullptr;
};

} // namespace

TEST(HalvexUsageReportingControl, ShowsOnlyInTheReportingChannels) {
    const struct {
        const char* channel;
        bool shown;
    } cases[] = {{"retail", true},       {"appstore", true}, {"setapp", true},
                 {"development", false}, {"Retail", false},  {"partner", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Control control(c.channel);
        EXPECT_EQ(control.control->isVisibleTo(control.window.get()), c.shown);
        if (!c.shown) {
            EXPECT_FALSE(control.toggle());
            EXPECT_TRUE(control.control->findChildren<QWidget*>().isEmpty());
            continue;
        }
        ASSERT_TRUE(control.toggle());
        EXPECT_EQ(control.toggle()->text(), "Share app usage statistics");
        // Opt-in: off until the user agrees.
        EXPECT_FALSE(control.toggle()->isChecked());
        auto* disclosure = control.control->findChild<QLabel*>("usageDisclosure");
        ASSERT_TRUE(disclosure);
        EXPECT_EQ(disclosure->text().toStdString(), control.reporting->disclosure());
        EXPECT_TRUE(disclosure->wordWrap());
        EXPECT_TRUE(
            disclosure->text().endsWith(" Documents, locations, and passwords are excluded."));
        EXPECT_LT(control.toggle()->geometry().bottom(), disclosure->geometry().top());
        EXPECT_FALSE(control.warns());
    }
}

TEST(HalvexUsageReportingControl, AFailedSaveTurnsTheToggleOffWithTheWarningUntilASaveWorks) {
    Control c("retail");
    c.breakSaving();
    c.toggle()->click();
    EXPECT_FALSE(c.toggle()->isChecked());
    EXPECT_TRUE(c.warns());
    EXPECT_EQ(c.control->findChild<QLabel*>("usageSaveFailure")->text(), failureText);
    EXPECT_FALSE(c.reporting->isEnabled());

    // A new control starts without the warning while the reporter stays blocked.
    c.make();
    EXPECT_FALSE(c.toggle()->isChecked());
    EXPECT_FALSE(c.warns());
    c.toggle()->click();
    EXPECT_TRUE(c.warns());

    c.repairSaving();
    c.toggle()->click();
    EXPECT_TRUE(c.toggle()->isChecked());
    EXPECT_FALSE(c.warns());
    EXPECT_TRUE(c.reporting->isEnabled());
    c.toggle()->click();
    EXPECT_FALSE(c.toggle()->isChecked());
    EXPECT_EQ(c.preferences->object(HalvexUsageReporting::disabledKey),
              HalvexPreferenceValue(true));
}

TEST(HalvexUsageReportingControl, FollowsTheReporterAfterASettingsReload) {
    Control c("setapp");
    ASSERT_TRUE(c.preferences->setValues({{HalvexUsageReporting::consentKey, true}}));
    EXPECT_FALSE(c.toggle()->isChecked());
    c.reporting->preferencesDidReload();
    EXPECT_TRUE(c.toggle()->isChecked());
}
