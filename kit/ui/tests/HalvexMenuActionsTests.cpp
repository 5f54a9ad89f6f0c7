#include "kit/HalvexDiagnostics.h"
#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexAboutDialog.h"
#include "kit/ui/HalvexAnnouncementWindow.h"
#include "kit/ui/HalvexLogWindow.h"
#include "kit/ui/HalvexMenuActions.h"
#include "kit/ui/HalvexModernUpdateWindow.h"
#include "kit/ui/HalvexSupportWindow.h"
#include "platform/PropertyListXML.h"
#include "platform/SystemVersion.h"
#include "platform/Uuid.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QInputDevice>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
using halvex::testing::HeldTransport;
using tervalane::platform::PropertyListDictionary;
using tervalane::testing::TemporaryFolder;
using tervalane::testing::writeTextFile;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace {

using Alert = std::pair<QString, QString>;
const std::string site = "https://www.halvexsw.com";

QApplication& widgetApplication() {
    QInputDevice::devices();
    QIcon::fromTheme(QString());
    return tervalane::testing::qtApplication<QApplication>();
}

void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

std::string feed(const std::string& version) {
    return "<versions><tervalane><version>" + version + "</version><macpath>" + site +
           "/downloads/Tervalane-" + version + ".deb</macpath></tervalane></versions>";
}

// The façade over services whose web service answers when the test says,
// with the application's resources in a folder of the test's own.
struct Kit {
    explicit Kit(std::string channel = "retail", bool debug = false,
                 std::string helpURL = site + "/products/tervalane/manual.php",
                 bool withCrashReports = true) {
        widgetApplication();
        environment.home(home.path());
        HalvexDiagnostics::shared().clear();
        std::filesystem::create_directories(resources.path() + "/Documentation");
        product = {.bundleIdentifier = "com.halvexsw.Tervalane",
                   .displayName = "Tervalane",
                   .sku = "Tervalane",
                   .family = "tervalane",
                   .version = "1.0.1",
                   .buildNumber = "7",
                   .helpURL = std::move(helpURL),
                   .distributionChannel = std::move(channel)};
        preferences = std::make_shared<HalvexPreferences>(
            product.bundleIdentifier, PropertyListDictionary{{"ShowDebugMenu", debug}});
        updates = std::make_shared<HalvexUpdateService>(
            HalvexUpdateService::Parts{.product = product,
                                       .preferences = preferences,
                                       .transport = updateTransport,
                                       .timers = &timers,
                                       .networkEnabled = true});
        announcements = std::make_shared<HalvexAnnouncementService>(
            product, preferences, HalvexFeedPolicy::publicApp, newsTransport, timers);
        HalvexMenuActions::Parts parts{
            .product = product,
            .preferences = preferences,
            .updates = updates,
            .announcements = announcements,
            .usageReporting = std::make_shared<HalvexUsageReporting>(
                HalvexUsageReporting::Parts{.sku = product.sku,
                                            .version = product.version,
                                            .channel = product.distributionChannel,
                                            .preferences = preferences,
                                            .timers = &timers}),
            .opener =
                [this](const QUrl& url) {
                    opened.push_back(url);
                    return opens;
                },
            .bundle = &bundle,
        };
        if (withCrashReports)
            parts.crashReports = HalvexCrashReports(product, crashFolder.path());
        actions = std::make_unique<HalvexMenuActions>(std::move(parts));
    }
    ~Kit() {
        actions->stop();
        // A request left waiting ends, so its coroutine does too.
        for (const auto& transport : {updateTransport, newsTransport})
            if (transport->pending)
                transport->answer(HalvexCancelled{});
        drain();
        QApplication::closeAllWindows();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                delete widget;
    }

    // The application-modal alert now open, as title and message; closes it.
    static Alert takeAlert() {
        drain();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
                Alert shown{box->text(), box->informativeText()};
                delete box;
                return shown;
            }
        return {};
    }
    std::string report(const std::string& name) const {
        const std::string file = crashFolder.file(name + ".report");
        writeTextFile(file, "Halvex crash diagnostic\nApplication: Tervalane 1.0.1 (7)\n"
                            "Signal: SIGSEGV\nEnd of diagnostic\n");
        return file;
    }

    TemporaryFolder home;
    TemporaryFolder resources;
    TemporaryFolder crashFolder;
    tervalane::testing::ScopedEnvironment environment;
    tervalane::testing::ManualTimerSource timers;
    HalvexMainBundle bundle{std::filesystem::path(resources.path())};
    HalvexProduct product;
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<HeldTransport> updateTransport = std::make_shared<HeldTransport>();
    std::shared_ptr<HeldTransport> newsTransport = std::make_shared<HeldTransport>();
    std::shared_ptr<HalvexUpdateService> updates;
    std::shared_ptr<HalvexAnnouncementService> announcements;
    std::unique_ptr<HalvexMenuActions> actions;
    std::vector<QUrl> opened;
    bool opens = true;
};

} // namespace

TEST(HalvexMenuActions, AStopBeforeTheManualCheckStartsDropsIt) {
    Kit kit;
    kit.actions->checkForUpdates();
    kit.actions->stop();
    drain();
    EXPECT_TRUE(kit.updateTransport->urls.empty());
    EXPECT_FALSE(kit.actions->updateWindow());

    // After the stop a new request runs.
    kit.actions->checkForUpdates();
    EXPECT_TRUE(kit.updateTransport->urls.empty()); // started later, not inline
    drain();
    EXPECT_EQ(kit.updateTransport->urls.size(), 1u);
    EXPECT_TRUE(kit.updates->checking());
}

TEST(HalvexMenuActions, AManualCheckPresentsTheWindowOncePerRequest) {
    Kit kit;
    kit.actions->checkForUpdates();
    drain();
    // Shown at once, while the check runs.
    ASSERT_TRUE(kit.actions->updateWindow());
    EXPECT_TRUE(kit.actions->updateWindow()->isVisible());
    kit.actions->updateWindow()->hide();
    kit.updateTransport->answer(HalvexHTTPResponse{200, feed("9.9")});
    drain();
    EXPECT_FALSE(kit.updates->checking());
    EXPECT_TRUE(kit.updates->availableUpdate());
    // Its result does not present it a second time.
    EXPECT_FALSE(kit.actions->updateWindow()->isVisible());

    // Automatic checks: one that finds nothing stays quiet, one that finds an
    // update presents the window.
    for (const auto& [version, presented] : {std::pair("1.0.1", false), std::pair("9.9", true)}) {
        kit.updates->check(false);
        kit.updateTransport->answer(HalvexHTTPResponse{200, feed(version)});
        drain();
        EXPECT_EQ(kit.actions->updateWindow()->isVisible(), presented) << version;
    }
}

TEST(HalvexMenuActions, OnlyDebugModeRecordsTheLifecycle) {
    for (const bool debug : {false, true}) {
        Kit kit("retail", debug);
        kit.actions->start();
        kit.actions->checkForUpdates();
        kit.actions->showSupport();
        kit.actions->stop();
        const std::vector<std::string> lines = HalvexDiagnostics::shared().lines();
        if (!debug) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        const std::vector<std::string> expected = {
            "Debug Mode started for Tervalane 1.0.1 on " +
                tervalane::platform::systemVersionText() + ".",
            "A manual update check was requested.", "The support window was requested.",
            "Shared services are stopping."};
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t index = 0; index < lines.size(); ++index)
            EXPECT_EQ(lines[index].substr(lines[index].find("  ") + 2), expected[index]);
    }
}

TEST(HalvexMenuActions, OnlyExactHttpsAddressesAndTheApplicationsOwnFilesOpen) {
    const Alert unavailable{"Link Is Unavailable",
                            "The requested document has an unsupported address."};
    const std::pair<std::string, bool> cases[] = {
        {site + "/products/tervalane/manual.php", true},
        {"HTTPS://www.halvexsw.com/products/tervalane/manual.php", false},
        {"http://www.halvexsw.com/products/tervalane/manual.php", false},
        {"http:", false},
        {"file:///etc/passwd", false},
        {"www.halvexsw.com/manual", false},
    };
    for (const auto& [address, opens] : cases) {
        Kit kit("retail", false, address);
        kit.actions->showHelp();
        if (opens) {
            ASSERT_EQ(kit.opened.size(), 1u) << address;
            EXPECT_EQ(kit.opened[0].toString().toStdString(), address);
            EXPECT_EQ(Kit::takeAlert(), Alert()) << address;
        } else {
            EXPECT_TRUE(kit.opened.empty()) << address;
            EXPECT_EQ(Kit::takeAlert(), unavailable) << address;
        }
    }
    Kit refused;
    refused.opens = false;
    refused.actions->showHelp();
    EXPECT_EQ(Kit::takeAlert(),
              Alert("Document Could Not Be Opened",
                    "Check that a browser is installed and that the document is available."));
}

TEST(HalvexMenuActions, ReleaseNotesComeFromTheApplicationsResources) {
    Kit kit;
    kit.actions->showReleaseNotes();
    EXPECT_EQ(Kit::takeAlert(),
              Alert("Release Notes Are Unavailable",
                    "The bundled version history could not be found. Check for updates or "
                    "visit the product page for the current release."));

    // A link out of the resources is no release notes.
    std::filesystem::create_symlink("/etc/hostname", kit.resources.file("versionhistory.html"));
    kit.actions->showReleaseNotes();
    EXPECT_TRUE(kit.opened.empty());
    EXPECT_EQ(Kit::takeAlert().first, "Release Notes Are Unavailable");

    writeTextFile(kit.resources.file("Documentation/versionhistory.html"), "<p>1.0.1</p>");
    kit.actions->showReleaseNotes();
    ASSERT_EQ(kit.opened.size(), 1u);
    EXPECT_EQ(kit.opened.back().toLocalFile().toStdString(),
              std::filesystem::canonical(kit.resources.file("Documentation/versionhistory.html")));

    std::filesystem::remove(kit.resources.file("versionhistory.html"));
    writeTextFile(kit.resources.file("versionhistory.html"), "<p>1.0.1</p>");
    kit.actions->showReleaseNotes();
    ASSERT_EQ(kit.opened.size(), 2u);
    EXPECT_EQ(kit.opened.back().toLocalFile().toStdString(),
              std::filesystem::canonical(kit.resources.file("versionhistory.html")));
}

TEST(HalvexMenuActions, WebsitesOpenOnlyWhereTheyAreAvailable) {
    for (const char* channel : {"appstore", "retail"}) {
        Kit kit(channel);
        // This product allows no recommendations in any channel.
        kit.actions->showWebsite(HalvexWebsiteDestination::Case::products);
        EXPECT_TRUE(kit.opened.empty()) << channel;
        EXPECT_EQ(Kit::takeAlert(), Alert()) << channel;
        kit.actions->showWebsite(HalvexWebsiteDestination::Case::privacyPolicy);
        ASSERT_EQ(kit.opened.size(), 1u) << channel;
        EXPECT_EQ(kit.opened[0].toString().toStdString(), site + "/privacy.php");
        kit.opens = false;
        kit.actions->showWebsite(HalvexWebsiteDestination::Case::website);
        EXPECT_EQ(Kit::takeAlert(), Alert("Website Could Not Be Opened",
                                          "Check that a web browser is installed, then try "
                                          "again."));
    }
}

TEST(HalvexMenuActions, TheAppStoreEditionLeavesUpdatesToTheStore) {
    Kit kit("appstore");
    kit.actions->checkForUpdates();
    drain();
    EXPECT_TRUE(kit.updateTransport->urls.empty());
    ASSERT_EQ(kit.opened.size(), 1u);
    EXPECT_EQ(kit.opened[0].scheme(), "https");
}

TEST(HalvexMenuActions, CrashReportChecksTellWhatTheyFound) {
    Kit without("retail", false, site + "/", false);
    without.actions->checkForCrashReports();
    EXPECT_EQ(Kit::takeAlert(), Alert("Crash Reports Could Not Be Checked",
                                      "The application support folder is unavailable."));

    Kit kit;
    kit.actions->checkForCrashReports();
    EXPECT_EQ(Kit::takeAlert(), Alert("Check for Crash Reports",
                                      "No pending crash reports were found for Tervalane."));

    kit.report(tervalane::Uuid::random().text());
    kit.actions->checkForCrashReports();
    HalvexSupportWindow* first = kit.actions->crashWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->windowTitle(), "Crash Report");
    // Asked again while it is open: the same form comes to the front.
    kit.actions->checkForCrashReports();
    EXPECT_EQ(kit.actions->crashWindow(), first);
    // Once closed, a new form is made for the report.
    first->window()->close();
    kit.actions->checkForCrashReports();
    EXPECT_NE(kit.actions->crashWindow(), nullptr);
    EXPECT_TRUE(kit.actions->crashWindow()->window()->isVisible());
    EXPECT_FALSE(kit.actions->crashWindow()->closing());
}

TEST(HalvexMenuActions, TheLogWindowsCheckAlertsOnThatWindow) {
    Kit kit;
    kit.actions->showDebugLog();
    ASSERT_TRUE(kit.actions->logWindow());
    kit.actions->checkForCrashReports();
    auto* box = kit.actions->logWindow()->window()->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Check for Crash Reports");
    delete box;
}

TEST(HalvexMenuActions, WindowsAreMadeOnceAndReused) {
    Kit kit;
    kit.actions->showSupport();
    HalvexSupportWindow* support = kit.actions->supportWindow();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->window()->windowTitle(), "Contact Support");
    support->window()->close();
    kit.actions->showSupport();
    EXPECT_EQ(kit.actions->supportWindow(), support);
    EXPECT_TRUE(support->window()->isVisible());

    writeTextFile(kit.resources.file("Info.plist"),
                  tervalane::platform::writeXMLPropertyList(PropertyListDictionary{
                      {"NSHumanReadableCopyright", "Copyright © 2026 Halvex Software"}}));
    kit.actions->showAbout();
    HalvexAboutDialog* about = kit.actions->aboutDialog();
    ASSERT_TRUE(about);
    QStringList texts;
    for (QLabel* label : about->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Tervalane"));
    EXPECT_TRUE(texts.contains("Version 1.0.1 (7)"));
    EXPECT_TRUE(texts.contains("Copyright © 2026 Halvex Software"));
    kit.actions->showAbout();
    EXPECT_EQ(kit.actions->aboutDialog(), about);
}

TEST(HalvexMenuActions, ANewNoticeReplacesTheOneShown) {
    Kit kit;
    kit.announcements->onAnnouncement(
        {.identifier = 1, .title = "First", .messageHTML = "<p>One</p>", .link = std::nullopt});
    HalvexAnnouncementWindow* first = kit.actions->announcementWindow();
    ASSERT_TRUE(first);
    QPointer<QWidget> firstWindow = first->window();
    EXPECT_TRUE(firstWindow->isVisible());
    kit.announcements->onAnnouncement(
        {.identifier = 2, .title = "Second", .messageHTML = "<p>Two</p>", .link = std::nullopt});
    ASSERT_TRUE(kit.actions->announcementWindow());
    EXPECT_TRUE(kit.actions->announcementWindow()->window()->isVisible());
    EXPECT_TRUE(!firstWindow || !firstWindow->isVisible());
    // Closed without an answer: nothing was acknowledged.
    EXPECT_FALSE(kit.preferences->object("WebNoticesAcknowledged"));

    kit.announcements->onPresentationDismissed();
    EXPECT_FALSE(kit.actions->announcementWindow());
}
