/*
 * Checks the settings pane, whose controls depend on the sales channel, and the host view that
 * gives a pane a fixed size. The fixture builds preferences, update and news services, usage
 * reporting and a settings model on a temporary home, then a pane on top of them. Tests find
 * widgets by the text a user reads, click them and follow the change through the model into the
 * stored preferences. An update request waits in the held transport until a test answers it, and
 * refresh() brings the model up to date before the widgets are read again.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexSettingsModel.h"
#include "kit/HalvexUpdateService.h"
#include "kit/HalvexUsageReporting.h"
#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexDebugSettingsPane.h"
#include "kit/ui/HalvexSettingsHostView.h"
#include "kit/ui/HalvexSettingsPane.h"
#include "platform/PreferenceDomain.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QInputDevice>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace halvex;
using tervalane::platform::PreferenceDomain;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit; the leak checker of the test build would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

namespace {

// Also opened directly by the test of a failed change, which must reach the same domain as the
// pane's preferences.
constexpr const char* domainName = "com.halvexsw.Tervalane";

// A group box has a title and no text(). For a group box this plain function is preferred to the
// template below, so find() works for both kinds.
QString textOf(const QGroupBox* group) {
    return group->title();
}
template <typename Widget> QString textOf(const Widget* widget) {
    return widget->text();
}

// A pane on the real kit services of a test home, shown off screen.
struct Pane {
    explicit Pane(std::string channel, HalvexSettingsConfiguration configuration = {},
                  std::string lastMessage = {}) {
        // Qt's list of input devices is a static that the test's pointing
        // device leaves at exit; made first, it outlives the application.
        QInputDevice::devices();
        tervalane::testing::qtApplication<QApplication>();
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        if (!lastMessage.empty())
            preferences->set(HalvexUpdateService::lastMessageKey, lastMessage);
        const HalvexProduct product{.displayName = "Tervalane",
                                    .version = "1.2 (34)",
                                    .distributionChannel = std::move(channel),
                                    .allowsProductRecommendations = true};
        // These are the real services, so a click in the pane ends in a real preference write;
        // only the transport is replaced.
        updates = std::make_shared<HalvexUpdateService>(
            HalvexUpdateService::Parts{.product = product,
                                       .preferences = preferences,
                                       .transport = transport,
                                       .networkEnabled = true});
        announcements = std::make_shared<HalvexAnnouncementService>(product, preferences);
        reporting = std::make_unique<HalvexUsageReporting>(product, preferences);
        model = std::make_unique<HalvexSettingsModel>(product, updates, announcements);
        // The button's callback just counts. A click on the pane therefore sends no request; tests
        // that need a running check call updates->check() themselves.
        pane = std::make_unique<HalvexSettingsPane>(*model, std::move(configuration), *reporting,
                                                    [this] { ++checks; });
        pane->show();
    }

    // The first widget of this type with exactly this text, hidden ones included, or null. A
    // changed wording therefore shows up as a missing widget.
    template <typename Widget> Widget* find(const QString& text) const {
        for (Widget* widget : pane->findChildren<Widget*>())
            if (textOf(widget) == text)
                return widget;
        return nullptr;
    }
    // Shown on the pane (not only existing).
    template <typename Widget> bool shows(const QString& text) const {
        Widget* widget = find<Widget>(text);
        // isVisibleTo() asks whether the widget would show if the pane did, so the pane's own
        // window plays no part. A widget that does not exist counts as not shown.
        return widget && widget->isVisibleTo(pane.get());
    }

    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<halvex::testing::HeldTransport> transport =
        std::make_shared<halvex::testing::HeldTransport>();
    std::shared_ptr<HalvexUpdateService> updates;
    std::shared_ptr<HalvexAnnouncementService> announcements;
    std::unique_ptr<HalvexUsageReporting> reporting;
    std::unique_ptr<HalvexSettingsModel> model;
    // Declared after the model and the reporting it was built on, so it is destroyed before them.
    std::unique_ptr<HalvexSettingsPane> pane;
    int checks = 0;
};

} // namespace

TEST(HalvexSettingsPane, EachChannelShowsItsOwnControls) {
    struct Case {
        const char* channel;
        bool halvex, appStore, external;
    };
    // The channel is compared exactly, so "Retail" is treated like an unknown provider.
    // "development" gets the same update and news controls as "retail".
    const Case cases[] = {
        {"retail", true, false, false},   {"development", true, false, false},
        {"appstore", false, true, false}, {"Retail", false, false, true},
        {"partner", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Pane pane(c.channel);
        EXPECT_TRUE(pane.shows<QLabel>("1.2 (34)"));
        EXPECT_TRUE(pane.shows<QLabel>("Installed version"));
        EXPECT_EQ(pane.shows<QCheckBox>("Automatically check for updates"), c.halvex);
        EXPECT_EQ(pane.shows<QLabel>("Last checked"), c.halvex);
        // The home is new and no check has run, so there is no date to show.
        EXPECT_EQ(pane.shows<QLabel>("Never"), c.halvex);
        EXPECT_EQ(pane.shows<QPushButton>("Check for Updates…"), c.halvex);
        EXPECT_EQ(pane.shows<QLabel>("Updates are managed by the App Store."), c.appStore);
        EXPECT_EQ(pane.shows<QPushButton>("Open App Store Updates"), c.appStore);
        EXPECT_EQ(pane.shows<QLabel>("Updates are managed by this edition’s provider."),
                  c.external);
        EXPECT_EQ(pane.shows<QGroupBox>("Halvex News"), c.halvex);
        EXPECT_TRUE(pane.shows<QGroupBox>("Privacy"));
        // Unlike the update controls, this box is not offered in "development". The strings are
        // made so that the text is compared, not the pointers.
        EXPECT_EQ(pane.shows<QCheckBox>("Share app usage statistics"),
                  c.channel == std::string("retail") || c.channel == std::string("appstore"));
        EXPECT_FALSE(pane.shows<QToolButton>("Privacy Details"));
        EXPECT_FALSE(
            pane.pane->findChild<QLabel*>("preferenceError")->isVisibleTo(pane.pane.get()));

        // At most one of the two buttons is shown for a channel, and both run the same callback:
        // one click for the Halvex and store channels, none for an external one.
        for (const char* button : {"Check for Updates…", "Open App Store Updates"})
            if (pane.shows<QPushButton>(button))
                pane.find<QPushButton>(button)->click();
        EXPECT_EQ(pane.checks, c.external ? 0 : 1);
    }
}

TEST(HalvexSettingsPane, AFailedChangeSpringsBackAndShowsTheRedRowLast) {
    Pane pane("retail");
    QCheckBox* news = pane.find<QCheckBox>("Show Halvex announcements");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->toolTip(), "Choose whether to show Halvex announcements.");
    ASSERT_TRUE(news->isChecked());

    // open() hands out the domain that the pane's preferences also use, which is why a probe set
    // here makes their write fail.
    std::shared_ptr<PreferenceDomain> domain = PreferenceDomain::open(domainName);
    // The first function answers false, so the write is refused. The probe is taken away right
    // after the click, because the update setting further down has to be saved.
    domain->setWriteProbe({[] { return false; }, {}});
    news->click();
    domain->setWriteProbe({});
    // The click had cleared the box; the failed save ticks it again, so the box shows the stored
    // state.
    EXPECT_TRUE(news->isChecked());
    QLabel* error = pane.pane->findChild<QLabel*>("preferenceError");
    EXPECT_TRUE(error->isVisibleTo(pane.pane.get()));
    EXPECT_EQ(error->text(), "The announcement preference could not be saved. Please try again.");
    // The red row comes after the privacy section.
    EXPECT_GT(error->y(), pane.find<QGroupBox>("Privacy")->geometry().bottom());

    QCheckBox* updates = pane.find<QCheckBox>("Automatically check for updates");
    updates->click();
    EXPECT_FALSE(updates->isChecked());
    // A change that is saved also takes away the message of the earlier failure.
    EXPECT_FALSE(error->isVisibleTo(pane.pane.get()));
    // A separate domain object reads from the folder, so this checks what was stored and not what
    // the pane's own object remembers.
    EXPECT_EQ(PreferenceDomain(PreferenceDomain::standardFolder(), domainName)
                  .boolean("CheckUpdatesAtStartup"),
              false);
}

TEST(HalvexSettingsPane, ARunningCheckShowsTheSpinnerAndKeepsTheMessageInTheTooltip) {
    // 23 characters and 40 times 24 make 983, far more than three lines can hold.
    const QString message =
        "A long status message. " + QString("More words follow here. ").repeated(40);
    Pane pane("retail", {}, message.toStdString());
    // The transport does not answer yet, so the check is still running when the model is
    // refreshed.
    pane.updates->check(true);
    pane.model->refresh();
    EXPECT_TRUE(pane.pane->findChild<QProgressBar*>()->isVisibleTo(pane.pane.get()));
    QLabel* status = pane.find<QLabel>("Checking for updates…");
    ASSERT_TRUE(status);
    // While a check runs, the label says so and the stored message moves to the tooltip, in full
    // length.
    EXPECT_EQ(status->toolTip(), message);
    EXPECT_FALSE(pane.find<QPushButton>("Check for Updates…")->isEnabled());

    // The check fails with a long text of its own.
    pane.transport->answer(HalvexError::service(message.toStdString()));
    QCoreApplication::processEvents();
    pane.model->refresh();
    EXPECT_FALSE(pane.pane->findChild<QProgressBar*>()->isVisibleTo(pane.pane.get()));
    EXPECT_TRUE(pane.find<QPushButton>("Check for Updates…")->isEnabled());
    // Cut at three lines on screen.
    EXPECT_LE(status->height(), status->fontMetrics().lineSpacing() * 3);
}

TEST(HalvexSettingsPane, ConfigurationDecidesTheNewsWordingAndThePrivacyDetails) {
    // The text goes into the privacy details; the flag adds recommendations to the wording of the
    // news box and its tooltip.
    Pane pane("retail", {"Passwords stay in the keyring.", true});
    QCheckBox* news = pane.find<QCheckBox>("Show Halvex news and app recommendations");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->toolTip(), "Choose whether to show Halvex announcements and recommendations.");
    QToolButton* details = pane.find<QToolButton>("Privacy Details");
    ASSERT_TRUE(details);
    // The label stays hidden until the button is clicked, so the details start closed.
    EXPECT_FALSE(pane.shows<QLabel>("Passwords stay in the keyring."));
    details->click();
    EXPECT_TRUE(pane.shows<QLabel>("Passwords stay in the keyring."));
    QLabel* link = pane.pane->findChild<QLabel*>("privacyPolicy");
    // The host is a macro holding a string literal, which the compiler joins with the text on both
    // sides.
    EXPECT_TRUE(link->text().contains("href=\"https://" TERVALANE_HALVEX_HOST "/privacy.php\""));

    // The product permits recommendations, but not in this channel.
    Pane store("appstore", {"", true});
    Pane partner("partner", {"", true});
    EXPECT_FALSE(store.model->snapshot().permitsRecommendations);
    EXPECT_FALSE(partner.shows<QGroupBox>("Halvex News"));
}

TEST(HalvexSettingsHostView, KeepsItsCreatorsSize) {
    tervalane::testing::qtApplication<QApplication>();
    int shown = 0;
    // The host takes the pane as a child and deletes it with itself. The creator gives the height,
    // 160; the width of 560 is the host's own.
    HalvexSettingsHostView host(new HalvexDebugSettingsPane([&] { ++shown; }), 160);
    EXPECT_EQ(host.sizeHint(), QSize(560, 160));
    host.show();
    host.findChild<QPushButton*>()->click();
    EXPECT_EQ(shown, 1);
    // Asked again after showing and clicking: the hint must not start to follow the pane's
    // contents.
    EXPECT_EQ(host.sizeHint(), QSize(560, 160));
    EXPECT_EQ(host.findChild<QPushButton*>()->text(), "Show Debug Log…");
}
