/*
 * Runs the settings model against real services, with a preference file in a temporary home and a
 * transport that holds requests until the test answers them. Changes go through the model's
 * setters to the services and the stored preferences, and come back as a snapshot. The tests cover
 * what each distribution channel offers, what is shown when a write fails, and when a new snapshot
 * is announced.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexSettingsModel.h"
#include "kit/HalvexUpdateService.h"
#include "kit/tests/HeldTransport.h"
#include "platform/PreferenceDomain.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace halvex;
using Provider = HalvexSettingsSnapshot::UpdateProvider;
using tervalane::platform::PreferenceDomain;
using tervalane::platform::PropertyListDate;

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
constexpr const char* updateError = "The update preference could not be saved. Please try again.";
constexpr const char* newsError =
    "The announcement preference could not be saved. Please try again.";

// The kit's services and a model on the real domain file of a test home.
struct Kit {
    // The order matters: the home folder is redirected before the preferences are created, so that
    // their file lands in the temporary folder, and the services exist before the model that takes
    // them.
    explicit Kit(std::string channel) {
        tervalane::testing::qtApplication<QCoreApplication>();
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        const HalvexProduct product{.displayName = "Tervalane",
                                    .version = "1.2 (34)",
                                    .distributionChannel = std::move(channel),
                                    .allowsProductRecommendations = true};
        updates = std::make_shared<HalvexUpdateService>(
            HalvexUpdateService::Parts{.product = product,
                                       .preferences = preferences,
                                       .transport = transport,
                                       .networkEnabled = true});
        announcements = std::make_shared<HalvexAnnouncementService>(product, preferences);
        model = std::make_unique<HalvexSettingsModel>(product, updates, announcements);
        // Connected after the model is built, so a signal from its construction would not be
        // counted. The lambda keeps a pointer to this Kit, which therefore must not be moved.
        QObject::connect(model.get(), &HalvexSettingsModel::snapshotChanged,
                         [this] { ++published; });
    }
    // A domain object of its own, so that a test can compare what was stored with what the model
    // claims.
    PreferenceDomain disk() const { return {PreferenceDomain::standardFolder(), domainName}; }

    // Members are destroyed in reverse order: the model goes before the services, and the folder
    // and the environment outlast them all.
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<halvex::testing::HeldTransport> transport =
        std::make_shared<halvex::testing::HeldTransport>();
    std::shared_ptr<HalvexUpdateService> updates;
    std::shared_ptr<HalvexAnnouncementService> announcements;
    std::unique_ptr<HalvexSettingsModel> model;
    int published = 0;
};

} // namespace

TEST(HalvexSettingsModel, TheChannelDecidesWhatIsOfferedAndWritten) {
    struct Case {
        const char* channel;
        Provider provider;
        bool makers;
    };
    // Channel names are matched exactly. "Retail" and "AppStore" count as external, just like an
    // empty or unknown name.
    const Case cases[] = {
        {"retail", Provider::halvex, true},      {"development", Provider::halvex, true},
        {"appstore", Provider::appStore, false}, {"Retail", Provider::external, false},
        {"AppStore", Provider::external, false}, {"", Provider::external, false},
        {"partner", Provider::external, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Kit kit(c.channel);
        const HalvexSettingsSnapshot& snapshot = kit.model->snapshot();
        EXPECT_EQ(snapshot.provider, c.provider);
        EXPECT_EQ(snapshot.productName, "Tervalane");
        EXPECT_EQ(snapshot.version, "1.2 (34)");
        EXPECT_EQ(snapshot.showsAnnouncements, c.makers);
        EXPECT_EQ(snapshot.permitsRecommendations, c.makers);
        // Nothing stored: both switches read as on.
        EXPECT_TRUE(snapshot.automaticUpdates);
        EXPECT_TRUE(snapshot.announcementsEnabled);
        EXPECT_FALSE(snapshot.lastCheck);

        // Where the channel doesn't offer a switch, the setter must do nothing: no key is written,
        // the snapshot still reads on, and no error is reported.
        kit.model->setAutomaticUpdates(false);
        kit.model->setAnnouncements(false);
        PreferenceDomain disk = kit.disk();
        EXPECT_EQ(disk.boolean("CheckUpdatesAtStartup"),
                  c.makers ? std::optional(false) : std::nullopt);
        // This key is stored the other way round. Turning announcements off writes true, whereas
        // turning updates off writes false to its key.
        EXPECT_EQ(disk.boolean("WebNoticesCheckDisabled"),
                  c.makers ? std::optional(true) : std::nullopt);
        EXPECT_EQ(kit.model->snapshot().automaticUpdates, !c.makers);
        EXPECT_EQ(kit.model->snapshot().announcementsEnabled, !c.makers);
        EXPECT_FALSE(kit.model->preferenceError());
    }
}

TEST(HalvexSettingsModel, AChangeThatIsNotStoredShowsTheStoredStateAndAMessage) {
    Kit kit("retail");
    // Opened only after the Kit, whose constructor redirects the home folder.
    std::shared_ptr<PreferenceDomain> domain = PreferenceDomain::open(domainName);
    struct Case {
        const char* message;
        std::function<void(bool)> change;
        std::function<bool()> shown;
    };
    // Both switches share one Kit and one error message, so the first row must end with the
    // message cleared before the second begins.
    const Case cases[] = {
        {updateError, [&](bool on) { kit.model->setAutomaticUpdates(on); },
         [&] {
             return kit.model->snapshot().automaticUpdates;
         }},
        {newsError, [&](bool on) { kit.model->setAnnouncements(on); },
         [&] {
             return kit.model->snapshot().announcementsEnabled;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A probe that answers false makes the write fail. It is taken away right after the
        // change, so that the later writes in this row can succeed.
        domain->setWriteProbe({[] { return false; }, {}});
        c.change(false);
        domain->setWriteProbe({});
        // The switch goes back to on, because the stored state was never changed and an absent
        // value reads as on.
        EXPECT_TRUE(c.shown());
        EXPECT_EQ(kit.model->preferenceError(), c.message);
        // Writing nothing new succeeds and clears the message.
        c.change(true);
        EXPECT_FALSE(kit.model->preferenceError());
        // The same change as before, now without the probe, proves that the failure left nothing
        // behind that blocks a later write.
        c.change(false);
        EXPECT_FALSE(c.shown());
    }
}

// Counts signals over a whole update check. Calling refresh again without a change must not add to
// the count.
TEST(HalvexSettingsModel, RefreshPublishesOnlyADifferentSnapshot) {
    Kit kit("retail");
    kit.model->refresh();
    kit.model->refresh();
    EXPECT_EQ(kit.published, 0);

    // The transport holds the request, so the check stays in progress until the test answers, and
    // the message is still the one from before.
    kit.updates->check(true);
    kit.model->refresh();
    EXPECT_EQ(kit.published, 1);
    EXPECT_TRUE(kit.model->snapshot().checking);
    EXPECT_EQ(kit.model->snapshot().updateMessage, "Not checked.");
    kit.transport->answer(HalvexHTTPResponse{500, {}});
    // Lets the event loop deliver the answer before the model is refreshed; otherwise the snapshot
    // could still show a check in progress.
    QCoreApplication::processEvents();
    kit.model->refresh();
    EXPECT_EQ(kit.published, 2);
    EXPECT_FALSE(kit.model->snapshot().checking);
    EXPECT_EQ(kit.model->snapshot().updateMessage,
              "The software update service is unavailable. Please try again.");

    // A first completed check is published even when nothing else changed.
    ASSERT_TRUE(kit.preferences->set("SoftwareUpdateLastCheck", PropertyListDate{760000000}));
    kit.model->refresh();
    kit.model->refresh();
    EXPECT_EQ(kit.published, 3);
    EXPECT_EQ(kit.model->snapshot().lastCheck,
              tervalane::Date::fromSecondsSinceReferenceDate(760000000));
    // A value of another kind is no date.
    ASSERT_TRUE(kit.preferences->set("SoftwareUpdateLastCheck", "yesterday"));
    kit.model->refresh();
    EXPECT_FALSE(kit.model->snapshot().lastCheck);
}
