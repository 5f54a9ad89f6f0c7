#pragma once

#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexCrashReports.h"
#include "kit/HalvexMainBundle.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "kit/HalvexSettingsModel.h"
#include "kit/HalvexUpdateService.h"
#include "kit/HalvexUsageReporting.h"
#include "kit/HalvexWebsiteDestination.h"

#include <QObject>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace halvex {

class HalvexAboutDialog;
class HalvexAnnouncementWindow;
class HalvexLogWindow;
class HalvexModernUpdateWindow;
class HalvexSupportWindow;

// The maker's kit as the application sees it: owns the kit's shared services
// (update checks, news, usage statistics, crash reports), starts and stops
// them in a fixed order, routes their results into their windows, and
// performs the kit's menu actions. Its windows are made once and reused.
//
// Main thread only.
class HalvexMenuActions final : public QObject {
    Q_OBJECT

public:
    // Hands an address to the desktop; false when it could not.
    using Opener = std::function<bool(const QUrl&)>;
    static bool desktopOpener(const QUrl& url);

    // Every collaborator, for tests and for the initializer below.
    struct Parts {
        HalvexProduct product{};
        std::shared_ptr<HalvexPreferences> preferences{};
        std::shared_ptr<HalvexUpdateService> updates{};
        std::shared_ptr<HalvexAnnouncementService> announcements{};
        std::shared_ptr<HalvexUsageReporting> usageReporting{};
        std::optional<HalvexCrashReports> crashReports{};
        Opener opener = desktopOpener;
        const HalvexMainBundle* bundle = &HalvexMainBundle::shared();
        // The support form's way to the web service.
        std::shared_ptr<HalvexHTTPTransport> supportTransport =
            std::make_shared<HalvexHTTPClient>();
        // The update window's quit; nothing until the application gives one.
        std::function<void()> quit{};
    };

    // The services of the product: the public feeds unless usesPublicFeeds is
    // false; crash reports from the product's folder when none are given.
    HalvexMenuActions(HalvexProduct product, std::shared_ptr<HalvexPreferences> preferences,
                      bool usesPublicFeeds, std::optional<HalvexCrashReports> crashReports,
                      QObject* parent = nullptr);
    explicit HalvexMenuActions(Parts parts, QObject* parent = nullptr);
    ~HalvexMenuActions() override;

    const HalvexProduct& product() const { return product_; }
    HalvexPreferences& preferences() const { return *preferences_; }
    HalvexUpdateService& updates() const { return *updates_; }
    HalvexAnnouncementService& announcements() const { return *announcements_; }
    HalvexUsageReporting& usageReporting() const { return *usageReporting_; }
    const std::optional<HalvexCrashReports>& crashReports() const { return crashReports_; }
    bool debugModeForSession() const { return debugModeForSession_; }
    std::int64_t menuLifecycleGeneration() const { return menuLifecycleGeneration_; }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    // Crash reporting, the debug-mode line, usage statistics, update and news
    // checks, in this order.
    void start();
    // Crash reporting alone.
    void startLocalCrashReporting();
    // Usage statistics, update and news checks; a manual check asked for
    // before is dropped.
    void stop();

    // Fresh state into the update window and the settings model.
    void refreshSettings();
    HalvexSettingsModel& settingsPresentationModel();

    // The menu's actions.
    void checkForUpdates();
    void showHelp();
    void showReleaseNotes();
    void showSupport();
    void showAbout();
    void showDebugLog();
    void showWebsite(HalvexWebsiteDestination destination);
    void showCrashReport(const HalvexPendingCrashReport& report);
    // Behind the debug log window's "Check for Crash Reports…".
    void checkForCrashReports();

    // The windows made so far, for the views' tests.
    HalvexModernUpdateWindow* updateWindow() const { return updateWindow_.get(); }
    HalvexSupportWindow* supportWindow() const { return supportWindow_.get(); }
    HalvexSupportWindow* crashWindow() const { return crashWindow_.get(); }
    HalvexLogWindow* logWindow() const { return logWindow_.get(); }
    HalvexAnnouncementWindow* announcementWindow() const { return announcementWindow_.get(); }
    HalvexAboutDialog* aboutDialog() const { return aboutDialog_.get(); }

private:
    void installCallbacks();
    void presentUpdateWindow();
    void presentAnnouncement(const HalvexAnnouncement& announcement);
    void closeAnnouncement();
    void openAppStore();
    void open(const std::string& address);
    void record(const std::string& line) const;
    QWidget* logWindowWidget() const;

    HalvexProduct product_;
    std::shared_ptr<HalvexPreferences> preferences_;
    std::shared_ptr<HalvexUpdateService> updates_;
    std::shared_ptr<HalvexAnnouncementService> announcements_;
    std::shared_ptr<HalvexUsageReporting> usageReporting_;
    std::optional<HalvexCrashReports> crashReports_;
    Opener opener_;
    const HalvexMainBundle* bundle_;
    std::shared_ptr<HalvexHTTPTransport> supportTransport_;
    std::function<void()> quit_;
    bool debugModeForSession_ = false;
    std::int64_t menuLifecycleGeneration_ = 0;
    std::optional<std::uint64_t> manuallyPresentedUpdate_;
    std::unique_ptr<HalvexModernUpdateWindow> updateWindow_;
    std::unique_ptr<HalvexSupportWindow> crashWindow_;
    std::unique_ptr<HalvexSupportWindow> supportWindow_;
    std::unique_ptr<HalvexLogWindow> logWindow_;
    std::unique_ptr<HalvexAnnouncementWindow> announcementWindow_;
    std::unique_ptr<HalvexAboutDialog> aboutDialog_;
    std::unique_ptr<HalvexSettingsModel> groupedSettingsModel_;
};

} // namespace halvex
