/*
 * Checks the adapter that reads the product from the application's information dictionary, builds
 * the menu actions and starts or stops the services behind them. A dictionary is written as
 * Info.plist into a temporary folder, read back through a main bundle and turned into a product,
 * which the adapter passes to a factory supplied by the test. That factory builds real services on
 * a held transport and manual timers, so a request stays pending until a test stops it or answers
 * it. The home folder, and any preference that start() depends on, must be set before the adapter
 * is made.
 */
#include "kit/HalvexDiagnostics.h"
#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexService.h"
#include "platform/PropertyListXML.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QIcon>
#include <QInputDevice>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
using halvex::testing::HeldTransport;
using tervalane::platform::PropertyListDictionary;
using tervalane::platform::PropertyListValue;
using tervalane::testing::TemporaryFolder;
using tervalane::testing::writeTextFile;

// The leak checker finds this function by its C name, hence the C linkage. Each line names a
// library whose leaks are left out of the report: both keep process-wide data that is not freed at
// exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace {

QApplication& widgetApplication() {
    // The results of these two calls are dropped; they are made for the static data that Qt sets
    // up on first use. Data made before the application is destroyed after it.
    QInputDevice::devices();
    QIcon::fromTheme(QString());
    return tervalane::testing::qtApplication<QApplication>();
}

void drain() {
    // Delivers events already posted, such as queued calls, and then runs whatever else is pending
    // without waiting for more.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Application resources of the test's own, with this information dictionary.
struct Bundle {
    explicit Bundle(const PropertyListDictionary& information) {
        // Runs after the bundle member has been built on the still empty folder. This works
        // because the bundle reads the dictionary when asked for it, not when it is constructed.
        writeTextFile(folder.file("Info.plist"),
                      tervalane::platform::writeXMLPropertyList(information));
    }
    TemporaryFolder folder;
    // Takes its path from folder, so it has to be declared after it.
    HalvexMainBundle bundle{std::filesystem::path(folder.path())};
};

// The adapter on such resources, its façade's web service held by the test and
// no crash handler installed in the test process.
struct Adapter {
    explicit Adapter(const PropertyListDictionary& information, bool debug = false)
        : resources(information) {
        widgetApplication();
        environment.home(home.path());
        // The log is shared by the process; clearing it here lets debugLines() start from zero for
        // each adapter.
        HalvexDiagnostics::shared().clear();
        if (debug)
            HalvexPreferences(HalvexService::defaultBundleIdentifier).set("ShowDebugMenu", true);
        // The service gets plain pointers and captures of this, so the fixture must stay in place
        // and outlive it.
        service = std::make_unique<HalvexService>(HalvexService::Parts{
            .bundle = &resources.bundle,
            .opener =
                [this](const QUrl& url) {
                    opened.push_back(url);
                    return true;
                },
            .makeActions =
                [this](const HalvexProduct& product, std::shared_ptr<HalvexPreferences> preferences,
                       bool usesPublicFeeds) {
                    // Recorded because the test has no other view of this flag. It does not steer
                    // the factory: the news service below gets the public policy in either case.
                    publicFeeds = usesPublicFeeds;
                    // Updates and news share the one held transport. Usage reporting is given none
                    // and has its network switched off, so it adds no request that a test would
                    // have to answer.
                    return std::make_unique<HalvexMenuActions>(HalvexMenuActions::Parts{
                        .product = product,
                        .preferences = preferences,
                        .updates = std::make_shared<HalvexUpdateService>(
                            HalvexUpdateService::Parts{.product = product,
                                                       .preferences = preferences,
                                                       .transport = transport,
                                                       .timers = &timers,
                                                       .networkEnabled = true}),
                        .announcements = std::make_shared<HalvexAnnouncementService>(
                            product, preferences, HalvexFeedPolicy::publicApp, transport, timers),
                        .usageReporting = std::make_shared<HalvexUsageReporting>(
                            HalvexUsageReporting::Parts{.version = product.version,
                                                        .channel = product.distributionChannel,
                                                        .preferences = preferences,
                                                        .timers = &timers,
                                                        .networkEnabled = false}),
                    });
                }});
    }
    ~Adapter() {
        // Stopping comes first, so that nothing new is asked for. A request still held is then
        // answered as cancelled, and drain() runs what that answer queued, all while the service
        // and the members it uses still exist.
        service->stop();
        if (transport->pending)
            transport->answer(HalvexCancelled{});
        drain();
    }
    // Counts the whole log since the constructor cleared it, not only lines of the debug menu, so
    // an expected 0 means that nothing at all was logged.
    std::size_t debugLines() const { return HalvexDiagnostics::shared().lines().size(); }

    Bundle resources;
    TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    tervalane::testing::ManualTimerSource timers;
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    // Made in the constructor's body, when the members below are already initialised. Made in an
    // initialiser here, it would run the factory first, and publicFeeds would then be reset to
    // false.
    std::unique_ptr<HalvexService> service;
    std::vector<QUrl> opened;
    bool publicFeeds = false;
};

} // namespace

TEST(HalvexService, TheChannelDecidesTheEditionAndItsFeeds) {
    struct Case {
        // Empty means that the key is left out of the dictionary, which differs from a value of
        // the wrong type such as the 7 below.
        std::optional<PropertyListValue> channel;
        const char* read;
        bool retail;
        bool publicFeeds;
    };
    // A missing channel or one that is not a string reads as "development". Other text is kept as
    // written and compared exactly, so "Retail" is not the retail edition. Of these channels only
    // "appstore" goes without the public feeds.
    const Case cases[] = {
        {std::nullopt, "development", true, true},
        {PropertyListValue("retail"), "retail", true, true},
        {PropertyListValue("development"), "development", true, true},
        {PropertyListValue("Retail"), "Retail", false, true},
        {PropertyListValue("appstore"), "appstore", false, false},
        {PropertyListValue("setapp"), "setapp", false, true},
        {PropertyListValue(7), "development", true, true},
    };
    for (const Case& test : cases) {
        PropertyListDictionary information;
        if (test.channel)
            information.emplace(HalvexService::channelKey, *test.channel);
        // A new adapter for each case, so publicFeeds starts at false and cannot carry over from
        // the case before.
        Adapter adapter(information);
        EXPECT_EQ(HalvexService::channel(adapter.resources.bundle), test.read);
        EXPECT_EQ(adapter.service->actions().product().distributionChannel, test.read);
        EXPECT_EQ(adapter.service->retailEnabled(), test.retail) << test.read;
        EXPECT_EQ(adapter.publicFeeds, test.publicFeeds) << test.read;
    }
}

TEST(HalvexService, TheProductComesFromTheInformationDictionary) {
    struct Case {
        PropertyListDictionary information;
        std::optional<std::uint64_t> appStoreIdentifier;
        const char* version;
        const char* build;
        const char* identifier;
    };
    // The store identifier counts only as a string holding a number other than zero: "0", "12a"
    // and the plain number 1234567 give none, while the string "1234567" gives 1234567. Version
    // and build must be strings too; the 2 and the true in the last case fall back to "1.0.1" and
    // an empty build.
    const Case cases[] = {
        {{}, std::nullopt, "1.0.1", "", "com.halvexsw.Tervalane"},
        {{{"TervalaneAppStoreIdentifier", "0"}},
         std::nullopt,
         "1.0.1",
         "",
         "com.halvexsw.Tervalane"},
        {{{"TervalaneAppStoreIdentifier", "12a"}},
         std::nullopt,
         "1.0.1",
         "",
         "com.halvexsw.Tervalane"},
        {{{"TervalaneAppStoreIdentifier", 1234567}},
         std::nullopt,
         "1.0.1",
         "",
         "com.halvexsw.Tervalane"},
        {{{"TervalaneAppStoreIdentifier", "1234567"},
          {"CFBundleShortVersionString", "2.3"},
          {"CFBundleVersion", "41"},
          {"CFBundleIdentifier", "com.example.Other"}},
         1234567,
         "2.3",
         "41",
         "com.example.Other"},
        {{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", true}},
         std::nullopt,
         "1.0.1",
         "",
         "com.halvexsw.Tervalane"},
    };
    for (const Case& test : cases) {
        Bundle resources(test.information);
        const HalvexProduct product = HalvexService::product(resources.bundle);
        EXPECT_EQ(product.appStoreIdentifier, test.appStoreIdentifier);
        EXPECT_EQ(product.version, test.version);
        EXPECT_EQ(product.buildNumber, test.build);
        EXPECT_EQ(product.bundleIdentifier, test.identifier);
        // The remaining values are the same for each dictionary above, as none of its keys reaches
        // them.
        EXPECT_EQ(product.displayName, "Tervalane");
        EXPECT_EQ(product.sku, "Tervalane");
        EXPECT_FALSE(product.allowsProductRecommendations);
        EXPECT_EQ(product.helpURL, "https://www.halvexsw.com/products/tervalane/manual.php");
    }
}

TEST(HalvexService, TheBuildWritesTheInformationDictionaryBesideTheProgram) {
    // The test program lives in the build tree's tests/, beside bin/.
    const HalvexMainBundle& running = HalvexMainBundle::shared();
    ASSERT_TRUE(running.resource("Info", "plist"));
    const HalvexProduct product = HalvexService::product(running);
    EXPECT_EQ(product.bundleIdentifier, "com.halvexsw.Tervalane");
    EXPECT_FALSE(product.version.empty());
    // The build number's fallback is empty, so text here must come from the file that the build
    // wrote.
    EXPECT_FALSE(product.buildNumber.empty());
    EXPECT_TRUE(running.information("NSHumanReadableCopyright"));
    for (const auto& [name, extension] :
         {std::pair("Help", "html"), std::pair("ThirdPartyNotices", "txt"),
          std::pair("versionhistory", "html")})
        EXPECT_TRUE(running.resource(name, extension)) << name;
}

TEST(HalvexService, CheckingIsPublishedOnlyWhenItChanges) {
    Adapter adapter({});
    int notified = 0;
    QObject::connect(adapter.service.get(), &HalvexService::isCheckingForUpdatesChanged,
                     [&] { ++notified; });
    HalvexSettingsModel& settings = adapter.service->actions().settingsPresentationModel();
    HalvexUpdateService& updates = adapter.service->actions().updates();

    // The transport holds the request, so the check keeps running until stop() below ends it.
    updates.check(true);
    EXPECT_TRUE(adapter.service->isCheckingForUpdates());
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(settings.snapshot().checking);
    // The same flag again: nobody is told, the settings still follow.
    updates.setAutomaticChecksEnabled(false);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(settings.snapshot().automaticUpdates);

    updates.stop();
    EXPECT_FALSE(adapter.service->isCheckingForUpdates());
    EXPECT_EQ(notified, 2);
    // No check is running any more, so stopping the service has no change to publish.
    adapter.service->stop();
    EXPECT_EQ(notified, 2);
}

TEST(HalvexService, TheServicesStartOncePerStartAndByChannel) {
    {
        // The block destroys this adapter before the loop makes others, which set a home and clear
        // the shared log themselves.
        Adapter adapter({}, true);
        adapter.service->start();
        EXPECT_TRUE(adapter.service->started());
        EXPECT_EQ(adapter.debugLines(), 1u);
        EXPECT_TRUE(adapter.service->actions().announcements().started());
        // A second start() does nothing: a repeated run would log the debug line again.
        adapter.service->start();
        EXPECT_EQ(adapter.debugLines(), 1u);
        adapter.service->stop();
        EXPECT_FALSE(adapter.service->started());
        EXPECT_FALSE(adapter.service->actions().announcements().started());
        // Stopping is not final; a later start() brings the news service back.
        adapter.service->start();
        EXPECT_TRUE(adapter.service->actions().announcements().started());
    }
    // "setapp" is given the public feeds, as the channel test shows, but its news service is still
    // not started.
    for (const char* channel : {"appstore", "setapp"}) {
        Adapter adapter({{HalvexService::channelKey, channel}}, true);
        adapter.service->start();
        EXPECT_TRUE(adapter.service->started());
        // Crash reporting and usage statistics only: no debug line, no news.
        EXPECT_EQ(adapter.debugLines(), 0u) << channel;
        EXPECT_FALSE(adapter.service->actions().announcements().started()) << channel;
    }
}

TEST(HalvexService, HelpAndLicencesOpenTheShippedFilesWhenPresent) {
    Adapter adapter({});
    adapter.service->showHelp();
    adapter.service->showAcknowledgments();
    EXPECT_TRUE(adapter.opened.empty());
    // The files appear only after a first request found nothing, so a miss must not be remembered.
    writeTextFile(adapter.resources.folder.file("Help.html"), "<p>Help</p>");
    writeTextFile(adapter.resources.folder.file("ThirdPartyNotices.txt"), "Qt");
    adapter.service->showHelp();
    adapter.service->showAcknowledgments();
    ASSERT_EQ(adapter.opened.size(), 2u);
    // The opened address has its symbolic links resolved, so the expected path is resolved too; a
    // temporary folder may lie behind such a link.
    EXPECT_EQ(adapter.opened[0].toLocalFile().toStdString(),
              std::filesystem::canonical(adapter.resources.folder.file("Help.html")));
    EXPECT_EQ(adapter.opened[1].toLocalFile().toStdString(),
              std::filesystem::canonical(adapter.resources.folder.file("ThirdPartyNotices.txt")));
}
